#pragma once
// The records the platform answers are read by core's record reader, each
// field named after a fault of its value (core::named_field); these are the
// platform's own pieces: its outcome type and its UUIDs.
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::platform_api {

template <class T>
using Read = std::expected<T, std::string>;

// The first failed outcome of core's readers, in the reader's words.
Read<void> first_fault(std::initializer_list<core::Result<void>> reads);

// A UUID in hyphenated 8-4-4-4-12 form (either case).
bool is_uuid(std::string_view text);
// The same in lower case, or "invalid UUID …" naming the text.
Read<std::string> read_uuid(const Json& value);
// The UUID of a required field `key`, its fault naming the field.
Read<std::string> read_uuid_field(const Json& object, std::string_view key);

}  // namespace lumanto::platform_api
