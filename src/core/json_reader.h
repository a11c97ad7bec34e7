#pragma once
// A JSON reader for records whose keys must not repeat: a key given twice in
// the top-level object fails with "duplicate field `key`". Nested values are
// read as they are.
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::core {

// Errors are message errors with the reader's text.
Result<Json> parse_json_unique_keys(std::string_view text);

// The reader's words for a value of the wrong type: "integer `5`",
// "string \"x\"", "null", "map", "sequence".
std::string describe_json_value(const Json& value);

}  // namespace lumanto::core
