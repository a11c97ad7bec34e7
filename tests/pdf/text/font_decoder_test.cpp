/*
 * Builds FontDecoder objects from font dictionaries written as text, with an optional ToUnicode
 * CMap, and checks the text, widths and reverse table they give. The decoding table shows which
 * source wins: a usable ToUnicode entry, then Differences, then the named or built-in encoding.
 * Later tests cover a font with an embedded program, malformed dictionaries and size limits. One
 * test needs a real QPDF document, because its font refers to a stream.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/text/font_decoder.h"
#include "support/pdf_builder.h"

namespace lumanto::pdf::text {
namespace {

// Splits the pair from decode_font_text so that a caller who cares just for the text can leave out
// the flag.
std::string decode(const FontDecoder& d, std::string_view bytes, bool* complete = nullptr) {
  auto [text, ok] = decode_font_text(d, bytes);
  if (complete) *complete = ok;
  return text;
}

// Code 41 maps to NUL and 42 to a lone surrogate. Neither is usable text, so the case that uses
// this map expects A and B from the base encoding.
const char* kCMap41 = "beginbfchar <41> <0000> endbfchar beginbfchar <42> <D800> endbfchar";
// Codes 1 to 0x30 run from "A" upwards, so the bytes 00 01 00 02 decode to "AB".
const char* kType0CMap = "beginbfrange <0001> <0030> <0041> endbfrange";

TEST(FontDecoding, DecodesStrings) {
  struct Case {
    const char* name;
    const char* font;
    const char* cmap;
    std::string bytes;
    std::string text;
    bool complete;
  };
  // Differences number their names upwards from the last number, so [65 /Aacute /B.sc /uni00E9
  // /u1F600 /zero] covers 65 to 69. The name zero resolves to nothing, so 69 keeps the base "E". A
  // start of -4 counts as 0 and 66.7 as 66. In the odd-byte case 00 41 has no mapping, which
  // clears the flag, while the leftover byte 42 is read as code 0x42 and gives "X".
  const Case cases[] = {
      // A Type 1 font without an encoding draws by its built-in one.
      {"type1 without encoding has no euro", "<< /Subtype /Type1 /BaseFont /Helvetica >>", "", "\x80", "", false},
      {"type1 without encoding E9", "<< /Subtype /Type1 /BaseFont /Helvetica >>", "", "H\xE9llo", "H\xC3\x98llo", true},
      {"type1 without encoding F1", "<< /Subtype /Type1 /BaseFont /Times-Roman >>", "", "A\xF1o", "A\xC3\xA6o", true},
      {"type1 differences over the built-in", "<< /Subtype /Type1 /Encoding << /Differences [65 /B] >> >>", "",
       "A'", "B\xE2\x80\x99", true},
      {"symbol", "<< /Subtype /Type1 /BaseFont /Symbol >>", "", "aD\xA5", "\xCE\xB1\xCE\x94\xE2\x88\x9E", true},
      {"symbol subset", "<< /Subtype /Type1 /BaseFont /ABCDEF+Symbol >>", "", "p", "\xCF\x80", true},
      {"zapf dingbats", "<< /Subtype /Type1 /BaseFont /ZapfDingbats >>", "", "3l\xAC",
       "\xE2\x9C\x93\xE2\x97\x8F\xE2\x91\xA0", true},
      {"truetype without encoding euro", "<< /Subtype /TrueType >>", "", "\x80", "\xE2\x82\xAC", true},
      {"no encoding 81", "<< /Subtype /Type1 >>", "", "\x81", "", false},
      {"no encoding A", "<< /Subtype /Type1 >>", "", "A", "A", true},
      {"mac roman", "<< /Subtype /Type1 /Encoding /MacRomanEncoding >>", "", "\x8E", "\xC3\xA9", true},
      {"standard", "<< /Subtype /Type1 /Encoding /StandardEncoding >>", "", "'", "\xE2\x80\x99", true},
      {"unknown name is win ansi", "<< /Subtype /TrueType /Encoding /Foo >>", "", "\x80", "\xE2\x82\xAC", true},
      {"unknown name on type1 is the built-in", "<< /Subtype /Type1 /Encoding /Foo >>", "", "\x80", "", false},
      {"win ansi named", "<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>", "", "\x80", "\xE2\x82\xAC", true},
      {"base encoding in dict", "<< /Subtype /Type1 /Encoding << /BaseEncoding /MacRomanEncoding >> >>", "", "\x8E",
       "\xC3\xA9", true},
      {"differences", "<< /Subtype /Type1 /Encoding << /Differences [65 /Aacute /B.sc /uni00E9 /u1F600 /zero] >> >>",
       "", "ABCDE", "\xC3\x81" "B" "\xC3\xA9" "\xF0\x9F\x98\x80" "E", true},
      {"differences from 0", "<< /Subtype /Type1 /Encoding << /Differences [/A 5 /B] >> >>", "",
       std::string("\x00\x05", 2), "AB", true},
      {"differences with negative and real", "<< /Subtype /Type1 /Encoding << /Differences [-4 /A 66.7 /C] >> >>", "",
       std::string("\x00\x42", 2), "AC", true},
      {"to unicode drops NUL and surrogate", "<< /Subtype /Type1 >>", kCMap41, "AB", "AB", true},
      {"to unicode replaces base", "<< /Subtype /Type1 >>", "beginbfchar <41> <00660069> endbfchar", "A", "fi", true},
      {"type0 without to unicode", "<< /Subtype /Type0 >>", "", std::string("\x00\x41", 2), "", false},
      {"type0 with to unicode", "<< /Subtype /Type0 >>", kType0CMap, std::string("\x00\x01\x00\x02", 4), "AB", true},
      {"type0 odd byte", "<< /Subtype /Type0 >>", "beginbfchar <42> <0058> endbfchar", std::string("\x00\x41\x42", 3),
       "X", false},
      {"empty bytes", "<< /Subtype /Type0 >>", "", "", "", true},
  };
  for (const auto& c : cases) {
    FontDecoder d = build_font_decoder_from_text(c.font, c.cmap);
    bool complete = false;
    EXPECT_EQ(decode(d, c.bytes, &complete), c.text) << c.name;
    // The flag is checked apart from the text because an empty result is ambiguous: byte 81 gives
    // no text and is incomplete, while an empty input is complete.
    EXPECT_EQ(complete, c.complete) << c.name;
  }
}

TEST(FontDecoding, Widths) {
  struct Case {
    const char* name;
    const char* font;
    std::vector<std::pair<std::uint32_t, float>> widths;
  };
  const std::string type0 = "<< /Subtype /Type0 /DescendantFonts [<< %s >>] >>";
  auto t0 = [&](const char* descendant) {
    // snprintf cuts off whatever doesn't fit, so a descendant dictionary near 500 characters needs
    // a larger buffer.
    char buf[512];
    std::snprintf(buf, sizeof buf, type0.c_str(), descendant);
    return std::string(buf);
  };
  // These strings must be named variables that outlive the table, since the cases keep just the
  // pointers from c_str().
  const std::string w1 = t0("/W [1 [500 600] 10 20 250]");
  // The name /x takes up code 2 without giving it a width. Code 2 therefore keeps the default of
  // 700, and 600 goes to code 3.
  const std::string w2 = t0("/DW 700 /W [1 [500 /x 600]]");
  // The range from 0 to 70000 is too wide and is skipped with its width, but reading goes on and 5
  // [900] still counts.
  const std::string w3 = t0("/W [0 70000 300 5 [900]]");
  const std::string w4 = t0("/W [5 /x 7]");
  const std::string w5 = t0("/W [3 4]");
  // Expected values that don't stand in the dictionaries are defaults: 1000 for these Type0 fonts
  // without /DW and 500 for simple fonts. In [250 null 500] from 32 on, the null leaves code 33 at
  // that default.
  const Case cases[] = {
      {"W groups", w1.c_str(), {{1, 500}, {2, 600}, {10, 250}, {20, 250}, {21, 1000}, {0, 1000}}},
      {"DW and skipped element", w2.c_str(), {{1, 500}, {2, 700}, {3, 600}, {4, 700}}},
      {"span above 65535 skipped", w3.c_str(), {{0, 1000}, {1000, 1000}, {5, 900}}},
      {"bad group stops", w4.c_str(), {{5, 1000}, {7, 1000}}},
      {"missing element stops", w5.c_str(), {{3, 1000}}},
      {"simple widths", "<< /Subtype /Type1 /FirstChar 32 /Widths [250 null 500] >>", {{32, 250}, {33, 500}, {34, 500}}},
      {"missing width", "<< /Subtype /Type1 /FontDescriptor << /MissingWidth 333 >> >>", {{65, 333}}},
      {"simple default", "<< /Subtype /Type1 >>", {{65, 500}}},
  };
  for (const auto& c : cases) {
    FontDecoder d = build_font_decoder_from_text(c.font, kType0CMap);
    for (const auto& [code, width] : c.widths) EXPECT_FLOAT_EQ(d.width_of(code), width) << c.name << " code " << code;
  }
}

TEST(FontDecoding, ReverseTable) {
  FontDecoder a = build_font_decoder_from_text("<< /Subtype /Type1 /Encoding << /Differences [200 /A] >> >>");
  // The base encoding also has "A", at 65, but a code from Differences takes precedence.
  EXPECT_EQ(a.text_to_code.at("A"), 200u);
  FontDecoder b = build_font_decoder_from_text("<< /Subtype /Type1 /Encoding << /Differences [66 /A 200 /A] >> >>");
  // Of two codes from Differences for the same text, the lower one is kept.
  EXPECT_EQ(b.text_to_code.at("A"), 66u);
  FontDecoder plain = build_font_decoder_from_text("<< /Subtype /Type1 >>");
  EXPECT_EQ(plain.text_to_code.at("A"), 65u);
  EXPECT_FALSE(plain.embedded_font);
  FontDecoder empty = build_font_decoder_from_text("<< /Subtype /Type0 >>");
  // A Type0 font without ToUnicode has no text for its codes, so there is nothing to reverse.
  EXPECT_TRUE(empty.text_to_code.empty());
  // With no descendant font the default stays at 500, unlike the 1000 seen in the width cases.
  EXPECT_FLOAT_EQ(empty.default_width, 500);
}

TEST(FontDecoding, EmbeddedTrueTypeKeepsOnlyCodesWithWidths) {
  testpdf::TestDoc t;
  QPDFObjectHandle file = t.stream("not a real font program, only its presence counts");
  QPDFObjectHandle descriptor = QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /Test >>");
  descriptor.replaceKey("/FontFile2", file);
  QPDFObjectHandle font = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /TrueType /BaseFont /Test /FirstChar 32 /Widths [1 2 3 4 5 6 7 8 9] >>");
  font.replaceKey("/FontDescriptor", t.doc->makeIndirectObject(descriptor));
  FontDecoder d = build_font_decoder(*t.doc, t.doc->makeIndirectObject(font));
  EXPECT_TRUE(d.embedded_font);
  // FirstChar 32 with nine widths covers codes 32 to 40. Space and "(" are the two ends of that
  // span, and "A" at 65 lies outside it.
  EXPECT_EQ(d.text_to_code.size(), 9u);
  EXPECT_TRUE(d.text_to_code.contains(" "));
  EXPECT_TRUE(d.text_to_code.contains("("));
  EXPECT_FALSE(d.text_to_code.contains("A"));
  EXPECT_EQ(decode(d, "A"), "A");  // decoding is not limited
}

TEST(FontDecoding, SplitsCodes) {
  // A final odd byte forms a code of its own, so 00 41 42 gives 0x41 and 0x42.
  EXPECT_EQ(split_font_codes(true, std::string("\x00\x41\x42", 3)), (std::vector<std::uint32_t>{0x41, 0x42}));
  EXPECT_EQ(split_font_codes(false, "AB"), (std::vector<std::uint32_t>{0x41, 0x42}));
  EXPECT_TRUE(split_font_codes(true, "").empty());
}

TEST(FontDecoding, MalformedDictionariesFallBack) {
  const char* fonts[] = {
      "<< /Subtype /Type0 /DescendantFonts 5 >>",
      "<< /Subtype /Type0 /DescendantFonts [] >>",
      "<< /Subtype /Type1 /Encoding 7 /Widths /x /FirstChar (a) >>",
      "<< /Subtype /Type1 /Encoding << /Differences [99999999999 /A 1e10 /B] >> >>",
      "<< /Subtype /Type1 /FirstChar 4294967290 /Widths [1 2 3 4 5 6 7 8 9 10] >>",
      "[1 2 3]",
  };
  // No result is compared here. Building and decoding just have to finish without an exception or
  // a crash on wrong types and on numbers beyond 32 bits.
  for (const char* f : fonts) {
    FontDecoder d = build_font_decoder_from_text(f, kType0CMap);
    (void)decode(d, "ABC");
  }
  FontDecoder sat = build_font_decoder_from_text("<< /Subtype /Type1 /FirstChar 4294967290 /Widths [1 2 3 4 5 6 7 8 9 10] >>");
  EXPECT_FLOAT_EQ(sat.width_of(4294967295u), 6);
  // Six codes fit from 4294967290 up to the largest 32-bit value, so the sixth width lands there.
  // The other four are dropped and must not wrap round to code 0.
  EXPECT_EQ(sat.widths.size(), 6u);
}

TEST(FontDecoding, HugeWidthRangesAreCapped) {
  std::string w = "<< /Subtype /Type0 /DescendantFonts [<< /W [";
  // A span of 65535 is still accepted, unlike the wider one in the width cases. The step of 70000
  // keeps the ranges apart, so together they ask for 200 times 65,536 widths, about 13 million.
  for (int i = 0; i < 200; ++i) w += std::to_string(i * 70000) + " " + std::to_string(i * 70000 + 65535) + " 1 ";
  w += "] >>] >>";
  FontDecoder d = build_font_decoder_from_text(w, kType0CMap);
  EXPECT_LE(d.widths.size(), kMaxFontWidths);
}

}  // namespace
}  // namespace lumanto::pdf::text
