#pragma once
// Small UTF-8 and UTF-16 helpers shared by the text engine.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumanto::pdf::text {

// Appends the UTF-8 form of a scalar value; a surrogate or a value above
// U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);
std::string utf8_of(char32_t c);

// Lossy UTF-8 decoding is core's (core/text.h).

// UTF-16 code units to UTF-8, unpaired surrogates becoming U+FFFD.
std::string utf16_to_utf8(const std::vector<std::uint16_t>& units);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// Number of characters of a UTF-8 text that are not white space.
std::size_t count_non_white_space(std::string_view utf8);
// The text without white space at both ends.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace lumanto::pdf::text
