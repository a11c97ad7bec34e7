#include "core/json_reader.h"

#include <fmt/format.h>

#include <set>

namespace lumanto::core {

namespace {
struct DuplicateKey {
  std::string key;
};
}  // namespace

Result<Json> parse_json_unique_keys(std::string_view text) {
  std::set<std::string> keys;
  try {
    return Json::parse(text, [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (event == Json::parse_event_t::key && depth == 1) {
        auto key = parsed.get<std::string>();
        if (!keys.insert(key).second) throw DuplicateKey{key};
      }
      return true;
    });
  } catch (const DuplicateKey& d) {
    return fail(AppError::msg(fmt::format("duplicate field `{}`", d.key)));
  } catch (const Json::exception& e) {
    return fail(AppError::msg(e.what()));
  }
}

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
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
    case ArgType::Integer:
      good = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
      if (good && v.get<std::uint64_t>() > 0xffffffffull)
        return fmt::format("invalid value: integer `{}`, expected u32", v.get<std::uint64_t>());
      break;
    case ArgType::Object: good = v.is_object(); break;
    case ArgType::Array: good = v.is_array(); break;
    case ArgType::StringArray:
      if (!v.is_array()) break;
      for (const auto& item : v)
        if (!item.is_string())
          return fmt::format("invalid type: {}, expected a string", describe_json_value(item));
      good = true;
      break;
    case ArgType::Any: good = true; break;
  }
  if (good) return std::nullopt;
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected(type));
}

}  // namespace lumanto::core
