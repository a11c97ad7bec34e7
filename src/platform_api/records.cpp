#include "platform_api/records.h"

#include <fmt/format.h>

#include "core/json_types.h"
#include "core/record_reader.h"
#include "core/text.h"
#include "core/uuid.h"

namespace lumanto::platform_api {

Read<void> named(const Json& object, std::string_view key, const core::Result<void>& read) {
  if (read) return {};
  if (!object.contains(key)) return std::unexpected(read.error().text());
  return std::unexpected(fmt::format("{} for field `{}`", read.error().text(), key));
}

Read<const Json*> member(const Json& object, std::string_view key) {
  auto m = core::read_field(object, key, core::Presence::Required);
  if (!m) return std::unexpected(m.error().text());
  return *m;
}

Read<void> expect_object(const Json& value, std::string_view what) {
  if (!value.is_object()) return std::unexpected(core::invalid_type_text(value, what));
  return {};
}

Read<std::string> string_member(const Json& object, std::string_view key) {
  std::string out;
  if (auto ok = named(object, key, core::read_text(object, key, out, true)); !ok) return std::unexpected(ok.error());
  return out;
}

Read<bool> bool_member(const Json& object, std::string_view key) {
  bool out = false;
  if (auto ok = named(object, key, core::read_bool(object, key, out, true)); !ok) return std::unexpected(ok.error());
  return out;
}

Read<std::int64_t> i64_member(const Json& object, std::string_view key) {
  std::int64_t out = 0;
  if (auto ok = named(object, key, core::read_i64(object, key, out, true)); !ok) return std::unexpected(ok.error());
  return out;
}

Read<std::optional<std::string>> opt_string_member(const Json& object, std::string_view key) {
  std::optional<std::string> out;
  if (auto ok = named(object, key, core::read_text(object, key, out)); !ok) return std::unexpected(ok.error());
  return out;
}

Read<std::optional<std::int64_t>> opt_i64_member(const Json& object, std::string_view key) {
  std::optional<std::int64_t> out;
  if (auto ok = named(object, key, core::read_i64(object, key, out)); !ok) return std::unexpected(ok.error());
  return out;
}

// Of the textual forms only the hyphenated one is 36 characters long.
bool is_uuid(std::string_view s) { return s.size() == 36 && core::parse_uuid_text(s).has_value(); }

Read<std::string> read_uuid(const Json& v) {
  if (auto why = core::type_mismatch(v, core::ArgType::String)) return std::unexpected(std::move(*why));
  const auto& s = v.get_ref<const std::string&>();
  if (!is_uuid(s)) return std::unexpected(fmt::format("UUID parsing failed: invalid UUID {}", v.dump()));
  return core::ascii_lower(s);
}

}  // namespace lumanto::platform_api
