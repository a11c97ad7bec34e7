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

}  // namespace lumanto::core
