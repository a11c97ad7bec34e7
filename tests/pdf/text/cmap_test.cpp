/*
 * Feeds short CMap programs to parse_to_unicode_cmap and compares the returned map of character
 * codes to UTF-8 text. The table covers bfchar and bfrange syntax, including malformed input,
 * which yields the pairs that could be read, or an empty map, and not an error. The last two tests
 * bound the map's size when ranges ask for huge numbers of codes.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/text/cmap.h"

namespace lumanto::pdf::text {
namespace {

struct Case {
  const char* name;
  std::string cmap;
  ToUnicodeMap expected;
};

TEST(ToUnicodeCMap, ParsesTheMappingSections) {
  // The length 41 is the whole literal. The source has five bytes, 00 00 00 00 41, and the
  // expected key 0 comes from the first four, so the fifth must not shift into the 32-bit code.
  const std::string nul_bytes("beginbfchar <0000000041> <0041> endbfchar", 41);
  // Some expectations need tracing. <041> is padded with a zero digit to 04 10, giving code
  // 0x0410. For <0041FFFF> the second code adds one to the last UTF-16 unit, which wraps to 0000
  // without a carry into 0041, hence "A" and a NUL.
  const Case cases[] = {
      {"bfchar after codespace",
       "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <01> <0041> <02> <00420043> endbfchar",
       {{1, "A"}, {2, "BC"}}},
      {"bfrange with hex destination", "beginbfrange <20> <22> <0041> endbfrange",
       {{0x20, "A"}, {0x21, "B"}, {0x22, "C"}}},
      {"bfrange with array destination", "beginbfrange <10> <12> [<0058> <0059>] endbfrange",
       {{0x10, "X"}, {0x11, "Y"}}},
      {"bfrange with high below low", "beginbfrange <05> <03> <0041> endbfrange", {{5, "A"}}},
      {"surrogate pair", "beginbfchar <01> <D83DDE00> endbfchar", {{1, "\xF0\x9F\x98\x80"}}},
      {"lone surrogate", "beginbfchar <01> <D83D> endbfchar", {{1, "\xEF\xBF\xBD"}}},
      {"white space inside hex", "beginbfchar <00 4\n1> <0041> endbfchar", {{0x41, "A"}}},
      {"odd digit count", "beginbfchar <041> <0041> endbfchar", {{0x0410, "A"}}},
      {"five-byte source", nul_bytes, {{0, "A"}}},
      {"comment inside section", "beginbfchar <01> <0041>\n% note\n<02> <0042> endbfchar", {{1, "A"}, {2, "B"}}},
      {"later section wins", "beginbfchar <01> <0041> endbfchar beginbfchar <01> <0042> endbfchar", {{1, "B"}}},
      {"unterminated codespace", "begincodespacerange <00> <FF> beginbfchar <01> <0041> endbfchar", {}},
      {"cid ranges are ignored", "begincidrange <00> <FF> 1 endcidrange beginbfchar <01> <0041> endbfchar",
       {{1, "A"}}},
      {"odd destination byte", "beginbfchar <01> <004142> endbfchar", {{1, "AB"}}},
      {"range over code boundary", "beginbfrange <FFFFFFFF> <FFFFFFFF> <0041> endbfrange", {{0xFFFFFFFF, "A"}}},
      {"range increments last unit", "beginbfrange <01> <02> <0041FFFF> endbfrange",
       {{1, "A\xEF\xBF\xBF"}, {2, std::string("A\0", 2)}}},
      {"missing third token", "beginbfrange <01> <02>", {}},
      {"comment ends at line feed only", "% a\rbeginbfchar <01> <0041> endbfchar\nbeginbfchar <02> <0042> endbfchar",
       {{2, "B"}}},
      {"dictionary brackets", "<< /Registry (Adobe) >> beginbfchar <01> <0041> endbfchar", {{1, "A"}}},
  };
  // Whole maps are compared, so a surplus entry fails a case just as a missing one does.
  for (const auto& c : cases) EXPECT_EQ(parse_to_unicode_cmap(c.cmap), c.expected) << c.name;
}

TEST(ToUnicodeCMap, HugeRangeIsCappedNotExpanded) {
  // The range asks for 2^32 codes. Entries 0 and 1 show that the cap keeps the low end of the
  // range.
  const ToUnicodeMap map = parse_to_unicode_cmap("beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange");
  EXPECT_EQ(map.size(), kMaxCMapRangeCodes);
  EXPECT_EQ(map.at(0), "A");
  EXPECT_EQ(map.at(1), "B");
}

TEST(ToUnicodeCMap, ManyRangesStayWithinTheEntryCap) {
  std::string cmap = "beginbfrange";
  for (int i = 0; i < 64; ++i) {
    char buf[64];
    // The loop index fills the top byte, so the 64 ranges don't overlap. With 65,536 codes in each
    // they ask for 4,194,304 entries, which tests the limit on the whole map.
    std::snprintf(buf, sizeof buf, " <%02X000000> <%02X00FFFF> <0041>", i, i);
    cmap += buf;
  }
  cmap += " endbfrange";
  EXPECT_LE(parse_to_unicode_cmap(cmap).size(), kMaxCMapEntries);
}

}  // namespace
}  // namespace lumanto::pdf::text
