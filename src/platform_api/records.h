#pragma once
// Strict reading of the records the platform answers: every listed member
// present once with its type, nothing after the value. Failures are the
// reader's words ("missing field `user`"), naming the member at fault.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace lumanto::platform_api {

template <class T>
using Read = std::expected<T, std::string>;

// Parses a whole text; a key given twice in any object, or text after the
// value, fails.
Read<Json> parse_strict(std::string_view text);

// The member of an object, or "missing field `key`".
Read<const Json*> member(const Json& object, std::string_view key);
// `what` names the expected record in the reader's words ("struct Tokens").
Read<void> expect_object(const Json& value, std::string_view what);

Read<std::string> read_string(const Json& value);
Read<bool> read_bool(const Json& value);
Read<std::int64_t> read_i64(const Json& value);
Read<std::uint32_t> read_u32(const Json& value);

// Required members.
Read<std::string> string_member(const Json& object, std::string_view key);
Read<bool> bool_member(const Json& object, std::string_view key);
Read<std::int64_t> i64_member(const Json& object, std::string_view key);
// A member that may be missing or null (both read as none).
Read<std::optional<std::string>> opt_string_member(const Json& object, std::string_view key);
Read<std::optional<std::int64_t>> opt_i64_member(const Json& object, std::string_view key);

// A UUID in hyphenated 8-4-4-4-12 form (either case).
bool is_uuid(std::string_view text);
// The same in lower case, or "invalid UUID …" naming the text.
Read<std::string> read_uuid(const Json& value);

}  // namespace lumanto::platform_api
