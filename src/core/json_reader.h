#pragma once
// A JSON reader for records whose keys must not repeat: a key given twice in
// the top-level object fails with "duplicate field `key`". Nested values are
// read as they are.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::core {

// Errors are message errors with the reader's text.
Result<Json> parse_json_unique_keys(std::string_view text);

// The reader's words for a value of the wrong type: "integer `5`",
// "string \"x\"", "null", "map", "sequence".
std::string describe_json_value(const Json& value);

// The shapes a checked value may be asked to have.
enum class ArgType { String, Bool, Number, Integer, Object, Array, StringArray, Any };

// The reader's description of a value that doesn't fit `type`, or nothing.
std::optional<std::string> type_mismatch(const Json& value, ArgType type);

}  // namespace lumanto::core
