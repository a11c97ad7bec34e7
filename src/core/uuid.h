#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace lumanto::core {
// A random UUID version 4, 36 lower-case characters with hyphens.
std::string uuid_v4();
// A UUID in any of its four textual forms (hyphenated, 32 digits, braced,
// "urn:uuid:"), as its 36-character lower-case hyphenated form; otherwise
// the reason it is none ("invalid length: found 3").
std::expected<std::string, std::string> parse_uuid_text(std::string_view text);
}
