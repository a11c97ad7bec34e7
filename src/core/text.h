#pragma once
// Small text rules shared by the core: Unicode trimming, UTF-8 checks, the
// lossy conversion used where paths become JSON, and XML escaping.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumanto::core {

// Removes Unicode white space (ASCII blanks, NBSP, the U+2000 block, ...) at
// both ends.
std::string_view trim(std::string_view text);
// Removes the ASCII blanks only: space, tab, line feed, vertical tab, form
// feed and carriage return.
std::string_view trim_ascii(std::string_view text);
bool is_valid_utf8(std::string_view bytes);
// The one lossy decoder: the code point at `i`, moving `i` past it. An invalid
// sequence gives U+FFFD and consumes its longest invalid prefix (at least one
// byte), as the Unicode recommendation for replacement has it.
char32_t next_code_point_lossy(std::string_view bytes, std::size_t& i);
std::vector<char32_t> decode_utf8_lossy(std::string_view bytes);
// Invalid sequences become U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
// Appends the code point's UTF-8 bytes; a surrogate or a value past U+10FFFF
// becomes U+FFFD.
void append_utf8(std::string& out, char32_t c);
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
// Whether `"` becomes an entity too: attribute values need it, element text
// does not.
enum class XmlQuotes { Keep, Escape };
// `&`, `<` and `>` (and `"` as asked) as entities; every other byte as it is.
std::string xml_escape(std::string_view text, XmlQuotes quotes);
// At most `max_bytes` of valid UTF-8, cut on a character boundary and marked
// with "…" when it was longer.
std::string cut_utf8(std::string text, std::size_t max_bytes);
// The last `n` code points of valid UTF-8 (all of them when there are fewer).
std::string last_code_points(std::string_view text, std::size_t n);

}  // namespace lumanto::core
