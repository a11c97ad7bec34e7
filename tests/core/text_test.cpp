#include "core/text.h"

#include <gtest/gtest.h>

namespace lumanto {
namespace {

TEST(Text, TrimAndUtf8) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"  a b  ", "a b"}, {"\t\n", ""}, {"\u00a0\u3000key\u2003", "key"}, {"é", "é"}, {"", ""},
      {"x\xff ", "x\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::trim(c.in), c.out) << c.in;
  EXPECT_TRUE(core::is_valid_utf8("añ€😀"));
  EXPECT_FALSE(core::is_valid_utf8("a\xff"));
  EXPECT_FALSE(core::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_EQ(core::to_utf8_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(core::last_code_points("abcdé", 4), "bcdé");
  EXPECT_EQ(core::last_code_points("ab", 4), "ab");
}

// One decoder for every lossy reading: each longest invalid prefix becomes one
// U+FFFD, so a cut-off character is one replacement, not one per byte.
TEST(Text, LossyDecodingReplacesEachInvalidPrefixOnce) {
  struct Case {
    std::string_view in, out;
    std::size_t code_points;
  };
  const Case cases[] = {
      {"a\xff" "b", "a\uFFFD" "b", 3},
      {"\xe2\x82" "x", "\uFFFD" "x", 2},          // a three-byte sequence cut short
      {"\xf0\x9f\x98", "\uFFFD", 1},            // a four-byte one at the end
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", 3},  // a surrogate: no valid prefix
      {"\xc0\xaf", "\uFFFD\uFFFD", 2},          // an overlong form
      {"añ€😀", "añ€😀", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::to_utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(core::decode_utf8_lossy(c.in).size(), c.code_points) << c.in;
  }
}

// The ASCII trim leaves every other blank (NBSP, the separator 0x1C) where it
// is, and a compare of ASCII case folds no other byte.
TEST(Text, AsciiTrimAndCase) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {" \t\n\v\f\ra b\r\n", "a b"}, {"\u00a0x\u00a0", "\u00a0x\u00a0"}, {"\x1c", "\x1c"}, {"  ", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(core::trim_ascii(c.in), c.out) << c.in;
  EXPECT_TRUE(core::iequals_ascii("Content-TYPE", "content-type"));
  EXPECT_FALSE(core::iequals_ascii("content-type", "content-typ"));
  EXPECT_FALSE(core::iequals_ascii("\u00c9", "\u00e9"));  // É and é: not ASCII
  EXPECT_FALSE(core::iequals_ascii("[", "{"));  // 0x5B and 0x7B differ by the case bit only
}

TEST(Text, XmlEscapeQuotesOnlyWhenAsked) {
  struct Case {
    std::string_view in;
    core::XmlQuotes quotes;
    std::string_view out;
  };
  const Case cases[] = {
      {"a<b>&\"c'", core::XmlQuotes::Keep, "a&lt;b&gt;&amp;\"c'"},
      {"a<b>&\"c'", core::XmlQuotes::Escape, "a&lt;b&gt;&amp;&quot;c'"},
      {"&amp;", core::XmlQuotes::Keep, "&amp;amp;"},
      {"ñ\x01\xff", core::XmlQuotes::Escape, "ñ\x01\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::xml_escape(c.in, c.quotes), c.out) << c.in;
}

}  // namespace
}  // namespace lumanto
