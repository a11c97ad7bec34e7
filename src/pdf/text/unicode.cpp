/*
 * Encodes code points and UTF-16 as UTF-8 and finds the white space in UTF-8 text, leaving the
 * encoding and decoding of single characters to core.
 */
#include "pdf/text/unicode.h"

#include "core/text.h"

namespace lumanto::pdf::text {

void append_utf8(std::string& out, char32_t c) { core::append_utf8(out, c); }

std::string utf8_of(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

std::string utf16_to_utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    // A high surrogate counts only with a low one right after it; the pair is then consumed
    // together. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      char32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else {
      append_utf8(out, u);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::size_t count_non_white_space(std::string_view utf8) {
  std::size_t n = 0, i = 0;
  while (i < utf8.size())
    if (!is_white_space(core::next_code_point_lossy(utf8, i))) ++n;
  return n;
}

// One forward pass: start is where the first non-white character begins, end is just past the
// latest one. The result points into the caller's text, which must outlive it.
std::string_view trim_white_space(std::string_view utf8) {
  std::size_t start = 0, i = 0, end = 0;
  bool seen = false;
  while (i < utf8.size()) {
    std::size_t at = i;
    char32_t c = core::next_code_point_lossy(utf8, i);
    if (!is_white_space(c)) {
      if (!seen) start = at;
      seen = true;
      end = i;
    }
  }
  if (!seen) return {};
  return utf8.substr(start, end - start);
}

}  // namespace lumanto::pdf::text
