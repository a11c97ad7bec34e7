/*
 * Turns single bytes and glyph names into Unicode characters, and characters back into WinAnsi
 * bytes. The byte functions hand printable ASCII through unchanged, apart from two quotes in
 * StandardEncoding, look the upper half up in tables or a switch, and give nullopt for a byte
 * without a character. The way back has no table of its own: it searches win_ansi_char, so both
 * directions agree. Both UTF-8 helpers rest on that search, so unencodable_chars lists exactly the
 * characters that encode_win_ansi drops. Nothing here keeps state between calls.
 */
#include "pdf/text/encodings.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/text.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::text {

namespace {

// Windows code page 1252 at 0x80..0x9F; 0 marks an undefined code.
constexpr std::array<char16_t, 32> kWin1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Mac OS Roman at 0x80..0xFF, Apple's current mapping.
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Searched from the front with an exact, case-sensitive match, so "aacute" and "Aacute" are
// separate entries. Names of a single letter or digit are not listed because glyph_name_char
// answers those before it gets here.
constexpr std::pair<std::string_view, char16_t> kGlyphNames[] = {
    {"space", 0x0020}, {"exclam", 0x0021}, {"quotedbl", 0x0022}, {"numbersign", 0x0023},
    {"dollar", 0x0024}, {"percent", 0x0025}, {"ampersand", 0x0026}, {"quotesingle", 0x0027},
    {"quoteright", 0x2019}, {"quoteleft", 0x2018}, {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D}, {"parenleft", 0x0028}, {"parenright", 0x0029},
    {"asterisk", 0x002A}, {"plus", 0x002B}, {"comma", 0x002C}, {"hyphen", 0x002D},
    {"period", 0x002E}, {"slash", 0x002F}, {"colon", 0x003A}, {"semicolon", 0x003B},
    {"less", 0x003C}, {"equal", 0x003D}, {"greater", 0x003E}, {"question", 0x003F},
    {"at", 0x0040}, {"bracketleft", 0x005B}, {"backslash", 0x005C}, {"bracketright", 0x005D},
    {"asciicircum", 0x005E}, {"underscore", 0x005F}, {"grave", 0x0060}, {"braceleft", 0x007B},
    {"bar", 0x007C}, {"braceright", 0x007D}, {"asciitilde", 0x007E}, {"bullet", 0x2022},
    {"endash", 0x2013}, {"emdash", 0x2014}, {"ellipsis", 0x2026}, {"degree", 0x00B0},
    {"exclamdown", 0x00A1}, {"questiondown", 0x00BF}, {"ordfeminine", 0x00AA},
    {"ordmasculine", 0x00BA}, {"guillemotleft", 0x00AB}, {"guillemotright", 0x00BB},
    {"euro", 0x20AC}, {"aacute", 0x00E1}, {"eacute", 0x00E9}, {"iacute", 0x00ED},
    {"oacute", 0x00F3}, {"uacute", 0x00FA}, {"Aacute", 0x00C1}, {"Eacute", 0x00C9},
    {"Iacute", 0x00CD}, {"Oacute", 0x00D3}, {"Uacute", 0x00DA}, {"agrave", 0x00E0},
    {"egrave", 0x00E8}, {"igrave", 0x00EC}, {"ograve", 0x00F2}, {"ugrave", 0x00F9},
    {"acircumflex", 0x00E2}, {"ecircumflex", 0x00EA}, {"icircumflex", 0x00EE},
    {"ocircumflex", 0x00F4}, {"ucircumflex", 0x00FB}, {"adieresis", 0x00E4},
    {"edieresis", 0x00EB}, {"idieresis", 0x00EF}, {"odieresis", 0x00F6}, {"udieresis", 0x00FC},
    {"Adieresis", 0x00C4}, {"Odieresis", 0x00D6}, {"Udieresis", 0x00DC}, {"ntilde", 0x00F1},
    {"Ntilde", 0x00D1}, {"ccedilla", 0x00E7}, {"Ccedilla", 0x00C7}, {"atilde", 0x00E3},
    {"otilde", 0x00F5}, {"aring", 0x00E5}, {"ae", 0x00E6}, {"oslash", 0x00F8},
    {"germandbls", 0x00DF}};

// Takes a whole code point, so a character beyond ASCII is compared at full value and can't pass
// for a digit by being cut to a byte.
bool ascii_hex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Call it only after ascii_hex has accepted the character: whatever is not 0-9 or a-f is taken for
// A-F. 'B' gives 66 - 65 + 10 = 11.
std::uint32_t hex_digit(char32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// Surrogates and values above U+10FFFF are not characters and have no valid UTF-8 form.
bool valid_scalar(std::uint32_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// The WinAnsi byte of a character, found by trying 32..255 in rising order.
std::optional<std::uint8_t> win_ansi_byte(char32_t c) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  // An undefined byte yields an empty optional, which equals no character, so it is never
  // returned.
  for (int b = 32; b <= 255; ++b)
    if (win_ansi_char(static_cast<std::uint8_t>(b)) == c) return static_cast<std::uint8_t>(b);
  // Control characters such as a newline end here too, since the search starts at 32.
  return std::nullopt;
}

}  // namespace

std::optional<char32_t> win_ansi_char(std::uint8_t b) {
  if (b >= 0x20 && b <= 0x7E) return b;
  if (b >= 0x80 && b <= 0x9F) {
    char16_t c = kWin1252High[b - 0x80];
    // Without this test an undefined code such as 0x81 would come out as U+0000 instead of as no
    // character.
    if (c == 0) return std::nullopt;
    return c;
  }
  // From 0xA0 up the byte equals its code point, as in Latin-1. What remains, 0x7F and the codes
  // below 0x20, has no character.
  if (b >= 0xA0) return b;
  return std::nullopt;
}

std::optional<char32_t> standard_encoding_char(std::uint8_t b) {
  // The two quotes must be tested before the ASCII range below, which would otherwise return them
  // as the straight quote and the grave accent.
  if (b == 0x27) return 0x2019;
  if (b == 0x60) return 0x2018;
  if (b >= 0x20 && b <= 0x7E) return b;
  switch (b) {
    case 0xA1: return 0x00A1;
    case 0xA4: return 0x002F;
    // The published StandardEncoding: yen at 0xA5, periodcentered at 0xB4.
    case 0xA5: return 0x00A5;
    case 0xB4: return 0x00B7;
    case 0xB7: return 0x2022;
    case 0xBF: return 0x00BF;
    case 0xD0: return 0x2014;
    case 0xE1: return 0x00C6;
    case 0xF1: return 0x00E6;
    default: return std::nullopt;
  }
}

std::optional<char32_t> mac_roman_char(std::uint8_t b) {
  if (b >= 0x20 && b <= 0x7E) return b;
  // The index stays within 0..127, the size of the table; only 0x7F and the control codes fall
  // through to nullopt.
  if (b >= 0x80) return kMacRomanHigh[b - 0x80];
  return std::nullopt;
}

std::optional<char32_t> glyph_name_char(std::string_view raw) {
  // Works on code points so that the length tests below count characters and not bytes.
  std::vector<char32_t> name = core::decode_utf8_lossy(raw);
  auto dot = std::find(name.begin(), name.end(), U'.');
  // A suffix after the first dot is ignored: "a.alt" is read as "a". A name that starts with the
  // dot, such as ".notdef", becomes empty and has no character.
  name.erase(dot, name.end());
  if (name.empty()) return std::nullopt;

  // The length test makes indexes 3 to 6 valid. Characters after the seventh are ignored, so
  // "uni00410042" gives U+0041 alone.
  if (name.size() >= 7 && name[0] == 'u' && name[1] == 'n' && name[2] == 'i') {
    // Four characters read as hexadecimal; a leading "+" is accepted in their place.
    std::size_t i = 3;
    bool plus = name[3] == '+';
    // The plus uses up one of the four places, which leaves three digits: "uni+041" gives U+0041.
    if (plus) ++i;
    bool ok = true;
    std::uint32_t v = 0;
    for (; i < 7; ++i) {
      // A character that is no hex digit does not reject the name; it goes on to the rules below.
      if (!ascii_hex(name[i])) {
        ok = false;
        break;
      }
      v = v * 16 + hex_digit(name[i]);
    }
    if (ok) {
      // Four digits can't exceed 0xFFFF, so surrogates are the only values left to rule out.
      if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
      return static_cast<char32_t>(v);
    }
  }
  // "u" with four to six hex digits: "u1F600" gives U+1F600. A "uni" name can't match, because "n"
  // is not a hex digit.
  if (name[0] == 'u' && name.size() >= 5 && name.size() <= 7 &&
      std::all_of(name.begin() + 1, name.end(), ascii_hex)) {
    std::uint32_t v = 0;
    for (std::size_t i = 1; i < name.size(); ++i) v = v * 16 + hex_digit(name[i]);
    // Six digits reach 0xFFFFFF, well past the last code point, so the range needs checking here.
    // A bad value ends the lookup without trying the table.
    if (valid_scalar(v)) return static_cast<char32_t>(v);
    return std::nullopt;
  }
  if (name.size() == 1) {
    char32_t c = name[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  // The table holds byte strings, so the shortened name is encoded again; this is how "space.alt"
  // finds "space".
  std::string utf8;
  for (char32_t c : name) append_utf8(utf8, c);
  for (const auto& [glyph, c] : kGlyphNames)
    if (glyph == utf8) return c;
  return std::nullopt;
}

std::string unencodable_chars(std::string_view utf8) {
  std::vector<char32_t> seen;
  std::string out;
  for (char32_t c : core::decode_utf8_lossy(utf8)) {
    // Tests whether a byte was found, not its value.
    if (win_ansi_byte(c)) continue;
    // A linear search over the distinct misses so far, which keeps first-occurrence order but
    // grows slow when a text has very many different ones.
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    append_utf8(out, c);
  }
  return out;
}

// The result can be shorter than the text, with no sign of what was lost; ask unencodable_chars
// when that matters. "é€" becomes the bytes E9 80.
std::string encode_win_ansi(std::string_view utf8) {
  std::string out;
  for (char32_t c : core::decode_utf8_lossy(utf8))
    if (auto b = win_ansi_byte(c)) out += static_cast<char>(*b);
  return out;
}

}  // namespace lumanto::pdf::text
