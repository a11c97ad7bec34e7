#pragma once
// Unicode rules of the web tools: word characters, case mapping (ICU, root
// locale, full mappings) and counting characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumanto::webtools {

bool is_word_char_slow(char32_t c);
// Letters, marks, decimal digits and connector punctuation.
inline bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
  return is_word_char_slow(c);
}
// The code point at `i` (U+FFFD for an invalid sequence) and its length.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length);
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);
// Unicode scalar values, not bytes.
std::size_t code_point_count(std::string_view text);

}  // namespace lumanto::webtools
