#pragma once
// The records the platform answers, read by core's record reader with the
// platform's words: a fault of a member's value names the member ("invalid
// type: integer `5`, expected a string for field `email`").
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::platform_api {

template <class T>
using Read = std::expected<T, std::string>;

// The outcome of core's reader of `key`, with the member named after a fault
// of its value; a missing member names itself already.
Read<void> named(const Json& object, std::string_view key, const core::Result<void>& read);

// The member of an object, or "missing field `key`".
Read<const Json*> member(const Json& object, std::string_view key);
// `what` names the expected record in the reader's words ("struct Tokens").
Read<void> expect_object(const Json& value, std::string_view what);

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
