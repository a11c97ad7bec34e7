/*
 * Words JSON type errors and checks values against an ArgType. type_mismatch() tests the value
 * and, on a misfit, joins the description of what was found with the name that expected() gives
 * for the wanted shape.
 */
#include "core/json_types.h"

#include <fmt/format.h>

#include <cstdint>

namespace lumanto::core {

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    // dump() adds the quotes and escapes, so a line feed in the string shows as \n and does not
    // break the message.
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
  return described_type_text(describe_json_value(value), expected);
}

std::string described_type_text(std::string_view described, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", described, expected);
}

namespace {
std::string_view expected(ArgType type) {
  switch (type) {
    case ArgType::String: return "a string";
    case ArgType::Bool: return "a boolean";
    case ArgType::Number: return "f64";
    case ArgType::Integer: return "u32";
    case ArgType::Object: return "a map";
    case ArgType::Array: return "a sequence";
    case ArgType::StringArray: return "a sequence";
    case ArgType::Any: return "any value";
  }
  return "any value";
}
}  // namespace

std::optional<std::string> type_mismatch(const Json& v, ArgType type) {
  bool good = false;
  switch (type) {
    case ArgType::String: good = v.is_string(); break;
    case ArgType::Bool: good = v.is_boolean(); break;
    case ArgType::Number: good = v.is_number(); break;
    // A whole number may be held as signed or unsigned, so both are accepted when not negative. -1
    // is an invalid type, 4294967295 passes, and 4294967296 has the right type but is too large,
    // hence the separate "invalid value" text. A float such as 5.0 is refused.
    case ArgType::Integer:
      good = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
      if (good && v.get<std::uint64_t>() > 0xffffffffull)
        return fmt::format("invalid value: integer `{}`, expected u32", v.get<std::uint64_t>());
      break;
    case ArgType::Object: good = v.is_object(); break;
    case ArgType::Array: good = v.is_array(); break;
    // Describes the first item that isn't a string, not the array around it. An empty array
    // passes.
    case ArgType::StringArray:
      if (!v.is_array()) break;
      for (const auto& item : v)
        if (!item.is_string()) return invalid_type_text(item, "a string");
      good = true;
      break;
    case ArgType::Any: good = true; break;
  }
  if (good) return std::nullopt;
  return invalid_type_text(v, expected(type));
}

}  // namespace lumanto::core
