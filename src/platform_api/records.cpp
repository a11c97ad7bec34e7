#include "platform_api/records.h"

#include <fmt/format.h>

#include <limits>
#include <set>
#include <vector>

#include "core/json_reader.h"
#include "core/text.h"
#include "core/uuid.h"

namespace lumanto::platform_api {

namespace {
struct DuplicateKey {
  std::string key;
};

std::unexpected<std::string> invalid_type(const Json& v, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", core::describe_json_value(v), expected));
}
}  // namespace

Read<Json> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> open;
  try {
    return Json::parse(text, [&](int, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start: open.emplace_back(); break;
        case Json::parse_event_t::object_end:
          if (!open.empty()) open.pop_back();
          break;
        case Json::parse_event_t::key:
          if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second)
            throw DuplicateKey{parsed.get<std::string>()};
          break;
        default: break;
      }
      return true;
    });
  } catch (const DuplicateKey& d) {
    return std::unexpected(fmt::format("duplicate field `{}`", d.key));
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Read<const Json*> member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  return &*it;
}

Read<void> expect_object(const Json& value, std::string_view what) {
  if (!value.is_object()) return invalid_type(value, what);
  return {};
}

Read<std::string> read_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Read<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Read<std::int64_t> read_i64(const Json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", n));
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return invalid_type(v, "i64");
}

Read<std::uint32_t> read_u32(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0)
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", v.get<std::int64_t>()));
  if (!v.is_number_unsigned() && !v.is_number_integer()) return invalid_type(v, "u32");
  auto n = v.get<std::uint64_t>();
  if (n > 0xffffffffull) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
  return static_cast<std::uint32_t>(n);
}

namespace {
template <class T>
Read<T> named(std::string_view key, Read<T> r) {
  if (!r) return std::unexpected(fmt::format("{} for field `{}`", r.error(), key));
  return r;
}
}  // namespace

Read<std::string> string_member(const Json& object, std::string_view key) {
  auto m = member(object, key);
  if (!m) return std::unexpected(m.error());
  return named(key, read_string(**m));
}

Read<bool> bool_member(const Json& object, std::string_view key) {
  auto m = member(object, key);
  if (!m) return std::unexpected(m.error());
  return named(key, read_bool(**m));
}

Read<std::int64_t> i64_member(const Json& object, std::string_view key) {
  auto m = member(object, key);
  if (!m) return std::unexpected(m.error());
  return named(key, read_i64(**m));
}

Read<std::optional<std::string>> opt_string_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  auto s = named(key, read_string(*it));
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

Read<std::optional<std::int64_t>> opt_i64_member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::int64_t>{};
  auto n = named(key, read_i64(*it));
  if (!n) return std::unexpected(n.error());
  return std::optional<std::int64_t>(*n);
}

// Of the textual forms only the hyphenated one is 36 characters long.
bool is_uuid(std::string_view s) { return s.size() == 36 && core::parse_uuid_text(s).has_value(); }

Read<std::string> read_uuid(const Json& v) {
  auto s = read_string(v);
  if (!s) return s;
  if (!is_uuid(*s)) return std::unexpected(fmt::format("UUID parsing failed: invalid UUID {}", v.dump()));
  return core::ascii_lower(*s);
}

}  // namespace lumanto::platform_api
