#pragma once
// The reader's words for JSON values and the type checks of bridge
// arguments: "invalid type: integer `5`, expected a string".
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace lumanto::core {

// The reader's words for a value of the wrong type: "integer `5`",
// "string \"x\"", "null", "map", "sequence".
std::string describe_json_value(const Json& value);
// "invalid type: <the value described>, expected <expected>".
std::string invalid_type_text(const Json& value, std::string_view expected);
// The same for a value already described (by a reader that walks the text).
std::string described_type_text(std::string_view described, std::string_view expected);

// The shapes a checked value may be asked to have.
enum class ArgType { String, Bool, Number, Integer, Object, Array, StringArray, Any };

// The reader's description of a value that doesn't fit `type`, or nothing.
std::optional<std::string> type_mismatch(const Json& value, ArgType type);

}  // namespace lumanto::core
