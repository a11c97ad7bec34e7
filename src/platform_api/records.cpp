/*
 * Reads checked values out of JSON answers and reports each fault as a plain string.
 * read_uuid_field finds the field and hands its value to read_uuid, which checks type and form; a
 * failure at either step ends the read, and a UUID that passes comes back in lower case.
 */
#include "platform_api/records.h"

#include <fmt/format.h>

#include "core/json_types.h"
#include "core/record_reader.h"
#include "core/text.h"
#include "core/uuid.h"

namespace lumanto::platform_api {

Read<void> first_fault(std::initializer_list<core::Result<void>> reads) {
  // The reads have all run before this call, so list order only decides which fault is told.
  for (const auto& read : reads)
    if (!read) return std::unexpected(read.error().text());
  return {};
}

// Of the textual forms only the hyphenated one is 36 characters long.
bool is_uuid(std::string_view s) { return s.size() == 36 && core::parse_uuid_text(s).has_value(); }

Read<std::string> read_uuid(const Json& v) {
  if (auto why = core::type_mismatch(v, core::ArgType::String)) return std::unexpected(std::move(*why));
  const auto& s = v.get_ref<const std::string&>();
  if (!is_uuid(s)) return std::unexpected(fmt::format("UUID parsing failed: invalid UUID {}", v.dump()));
  return core::ascii_lower(s);
}

Read<std::string> read_uuid_field(const Json& object, std::string_view key) {
  auto field = core::read_field(object, key, core::Presence::Required);
  if (!field) return std::unexpected(field.error().text());
  auto uuid = read_uuid(**field);
  if (!uuid) return std::unexpected(fmt::format("{} for field `{}`", uuid.error(), key));
  return uuid;
}

}  // namespace lumanto::platform_api
