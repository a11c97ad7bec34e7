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

}  // namespace
}  // namespace lumanto
