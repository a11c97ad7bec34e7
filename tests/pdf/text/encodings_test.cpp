/*
 * Checks the lookups that turn a font's byte codes and glyph names into Unicode characters, and
 * the way back from UTF-8 to WinAnsi bytes. The lookups return an empty optional where no
 * character is known. For the way back, unencodable_chars reports what encode_win_ansi would leave
 * out.
 */
#include <gtest/gtest.h>

#include <optional>

#include "pdf/text/encodings.h"

namespace lumanto::pdf::text {
namespace {

TEST(BaseEncodings, Table) {
  struct Case {
    const char* name;
    std::optional<char32_t> (*fn)(std::uint8_t);
    std::uint8_t byte;
    std::optional<char32_t> expected;
  };
  // The cases pick codes where the three encodings part from ASCII or Latin-1. Byte 0x27 is a
  // curly quote (2019) in the standard encoding, and the Euro sign is 0x80 in WinAnsi but 0xDB in
  // MacRoman. Control codes and unassigned codes such as 0x81 give no value.
  const Case cases[] = {
      {"win 41", win_ansi_char, 0x41, U'A'},         {"win 80", win_ansi_char, 0x80, 0x20AC},
      {"win 81", win_ansi_char, 0x81, std::nullopt}, {"win 8D", win_ansi_char, 0x8D, std::nullopt},
      {"win 9F", win_ansi_char, 0x9F, 0x0178},       {"win A0", win_ansi_char, 0xA0, 0x00A0},
      {"win AD", win_ansi_char, 0xAD, 0x00AD},       {"win 7F", win_ansi_char, 0x7F, std::nullopt},
      {"win 1F", win_ansi_char, 0x1F, std::nullopt}, {"win FF", win_ansi_char, 0xFF, 0x00FF},
      {"std 27", standard_encoding_char, 0x27, 0x2019}, {"std 60", standard_encoding_char, 0x60, 0x2018},
      {"std A4", standard_encoding_char, 0xA4, U'/'},   {"std A5", standard_encoding_char, 0xA5, 0x00A5},
      {"std B4", standard_encoding_char, 0xB4, 0x00B7}, {"std D0", standard_encoding_char, 0xD0, 0x2014},
      {"std E1", standard_encoding_char, 0xE1, 0x00C6}, {"std 80", standard_encoding_char, 0x80, std::nullopt},
      {"mac 8E", mac_roman_char, 0x8E, 0x00E9},      {"mac DB", mac_roman_char, 0xDB, 0x20AC},
      {"mac F0", mac_roman_char, 0xF0, 0xF8FF},      {"mac FF", mac_roman_char, 0xFF, 0x02C7},
      {"mac 80", mac_roman_char, 0x80, 0x00C4},      {"mac 1F", mac_roman_char, 0x1F, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.byte), c.expected) << c.name;
}

TEST(GlyphNames, Rule) {
  struct Case {
    const char* name;
    std::optional<char32_t> expected;
  };
  // A suffix after a dot is dropped, so B.sc gives B. After "uni" four characters are read as
  // hexadecimal and the rest is ignored: uni00e9abc gives 00E9. Surrogates (D800) and values above
  // 10FFFF are refused in both the uni and the u form.
  const Case cases[] = {
      {"A", U'A'},           {"z", U'z'},          {"7", U'7'},          {"Aacute", 0x00C1},
      {"B.sc", U'B'},        {"uni00E9", 0x00E9},  {"uni00e9abc", 0x00E9}, {"uni+041", 0x0041},
      {"uniD800", std::nullopt}, {"u1F600", 0x1F600}, {"u0041", U'A'},   {"u110000", std::nullopt},
      {"uD800", std::nullopt},  {"uni123\xC3\xA9", std::nullopt}, {"zero", std::nullopt},
      {"quoteright", 0x2019}, {"grave", 0x0060},   {"germandbls", 0x00DF}, {"euro", 0x20AC},
      {".notdef", std::nullopt}, {"", std::nullopt}, {"unknownglyph", std::nullopt}, {"uniXYZW", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph_name_char(c.name), c.expected) << c.name;
}

TEST(WinAnsi, UnencodableCharsAndEncoding) {
  EXPECT_EQ(unencodable_chars("a\xC3\xB1o \xE2\x86\x92 2024 \xE2\x86\x92 fin"), "\xE2\x86\x92");
  EXPECT_EQ(unencodable_chars("a\tb"), "\t");
  EXPECT_EQ(unencodable_chars("\xC3\xBF\xE2\x82\xAC"), "");
  // The omega occurs twice but is listed once, and the result keeps the order of first appearance:
  // omega, then alpha.
  EXPECT_EQ(unencodable_chars("\xCE\xA9x\xCE\xB1\xCE\xA9"), "\xCE\xA9\xCE\xB1");
  EXPECT_EQ(encode_win_ansi("\xE2\x82\xAC\xC3\xB1"), "\x80\xF1");
  // A character without a WinAnsi byte is dropped without a signal, so a caller that must not lose
  // text has to ask unencodable_chars first.
  EXPECT_EQ(encode_win_ansi("\xE2\x86\x92"), "");
  EXPECT_EQ(encode_win_ansi("Hola"), "Hola");
}

}  // namespace
}  // namespace lumanto::pdf::text
