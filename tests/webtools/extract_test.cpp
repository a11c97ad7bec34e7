// The page readers and the pattern engine under them, with Unicode \s \w \b.
#include "webtools/extract.h"

#include <gtest/gtest.h>

#include "webtools/regex.h"

namespace lumanto::webtools {
namespace {

TEST(UnicodeRegex, ClassesAndBoundariesAreUnicode) {
  struct Case {
    std::string_view pattern, text;
    std::size_t count;
  };
  const Case cases[] = {
      {"\\w+", "Diseño web", 2},
      {"\\w+", "über_alles 42 d\u0301e", 3},     // a combining mark stays inside its word
      {"\\w+", "naïve—word", 2},                 // an em dash is no word character
      {"\\s", "a\u00a0b\u2003c\u3000d\x0b", 4},  // NBSP, em space, ideographic space, VT
      {"(?i)<h1\\b", "<h1><H1 class=x><h1\n><h10><h1é></h1>", 3},
      {"(?i)<h1\\b", "<h1<h1>", 2},              // the boundary consumes nothing
      {"(?is)<img\\b[^>]*>", "<imgx <img src=a>", 1},
      {"(?is)<img\\b[^>]*>", "<imgé> <img>", 1},
      {"(?is)<html[^>]*\\blang\\s*=", "<html lang=es>", 1},
      {"(?is)<html[^>]*\\blang\\s*=", "<html xml:lang=es>", 1},
      {"(?is)<html[^>]*\\blang\\s*=", "<html data-ülang=es>", 0},
      {"(?is)<html[^>]*\\blang\\s*=", "<htmllang=es>", 0},
      {"(?is)<a\\s[^>]*href", "<a\u00a0href=x>", 1},  // a no-break space opens an anchor
  };
  for (const auto& c : cases) {
    auto re = Regex::compile(c.pattern);
    ASSERT_TRUE(re) << c.pattern;
    EXPECT_EQ(re->count(c.text), c.count) << c.pattern << " on " << c.text;
  }
}

TEST(UnicodeRegex, BoundaryFormsWithoutAnExactRewriteDoNotCompile) {
  for (std::string_view p : {"\\bword", "a(b)\\b", "x\\b\\w", "[\\b]", "a|b\\b"}) EXPECT_FALSE(Regex::compile(p)) << p;
}

TEST(UnicodeRegex, GroupsThatTookNoPartHaveNoText) {
  auto re = Regex::compile("(a)|(b)");
  ASSERT_TRUE(re);
  auto m = re->find("xb");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->groups[1]);
  EXPECT_EQ(m->groups[2], "b");
}

TEST(UnicodeRegex, HostilePagesStayLinear) {
  // 2 MiB of openings that never close: a backtracking engine takes hours.
  std::string page;
  while (page.size() < 2 * 1024 * 1024) page += "<a <a href=\"x ";
  auto re = Regex::compile("(?is)<a\\s[^>]*href\\s*=\\s*[\"']([^\"']+)[\"'][^>]*>");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->count(page), 0u);
}

TEST(ExtractTitle, Cases) {
  struct Case {
    std::string_view page, title;
  };
  const Case cases[] = {
      {"<title>  Hola <b>mundo</b>  </title>", "Hola mundo"},
      {"<TITLE lang=\"es\">Mayúsculas</TITLE>", "Mayúsculas"},
      {"<title>uno</title><title>dos</title>", "uno"},
      {"<title>sin cierre", ""},
      {"<titlebar>x</title>", "x"},
      {"<title>a &amp; b</title>", "a &amp; b"},
      {"<title>\n línea\n</title>", "línea"},
      {"<title>\u00a0nbsp\u3000</title>", "nbsp"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_title(c.page), c.title) << c.page;
}

TEST(MetaContent, NameAndPropertyLookups) {
  struct Case {
    std::string_view page;
    std::optional<std::string_view> name, property;
    std::string_view expected;
  };
  const Case cases[] = {
      {"<meta name=\"description\" content=\" Hola \">", "description", {}, "Hola"},
      {"<meta content='Orden' name='description'>", "description", {}, "Orden"},
      {"<meta NAME=\"Description\" content=\"Caso\">", "description", {}, "Caso"},
      {"<meta name=\"description\" content=\"l'apostrofe\">", "description", {}, "l"},
      {"<meta name=\"description\" content=\"\"><meta property=\"description\" content=\"P\">", "description",
       "description", ""},
      {"<meta name=\"og:description\" content=\"Largo\">", "description", {}, ""},
      {"<meta property=\"og:title\" content=\"OG\"><meta name=\"og:title\" content=\"N\">", {}, "og:title", "OG"},
      {"<meta name=\"og:title\" content=\"N\">", {}, "og:title", ""},
      {"<meta property=\"description\" content=\"P\">", "description", {}, ""},
      {"<meta property=\"og:title\" content=\"OG\">", "nothing", "og:title", "OG"},
      {"<meta name=\"a.b\" content=\"punto\"><meta name=\"aXb\" content=\"x\">", "a.b", {}, "punto"},
      {"<meta\u00a0name=\"description\" content=\"nbsp\">", "description", {}, "nbsp"},
  };
  for (const auto& c : cases) EXPECT_EQ(meta_content(c.page, c.name, c.property), c.expected) << c.page;
}

TEST(ExtractCanonical, Cases) {
  struct Case {
    std::string_view page, expected;
  };
  const Case cases[] = {
      {"<link rel=\"canonical\" href=\"https://a.example/\">", "https://a.example/"},
      {"<link href='/rel' rel='canonical'>", "/rel"},
      {"<link rel=\"noncanonicalish\" href=\"x\">", "x"},
      {"<link rel=\"canonical\" href=\"\">", ""},
      {"<link rel=\"stylesheet\" href=\"s.css\">", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_canonical(c.page), c.expected) << c.page;
}

TEST(StripHtmlTags, Cases) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"a<br>b", "ab"},
      {"a < b", "a < b"},
      {"x<y and z>w", "xw"},
      {"<p>uno</p>\n<p>dos</p>", "uno\ndos"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_html_tags(c.text), c.expected) << c.text;
}

TEST(CountTag, H1) {
  EXPECT_EQ(count_tag("<H1>a</H1><h1 class=\"x\">b</h1><h1\n>c</h1><h10>d</h10>", "h1"), 3u);
  EXPECT_EQ(count_tag("<img src=a><IMG>", "img"), 2u);
  EXPECT_EQ(count_tag("anything", "h1("), 0u);  // a name that breaks the pattern counts nothing
}

}  // namespace
}  // namespace lumanto::webtools
