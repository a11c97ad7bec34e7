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
  // Counts are of matches that do not overlap. With an ASCII \w the first row would give 3, as the
  // "ñ" would split "Diseño". "<h1<h1>" gives 2 only if \b leaves the second "<" unread.
  // "xml:lang" matches because a colon is no word character, while the "ü" in "data-ülang" joins
  // the word and removes the boundary.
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
    // A pattern that does not compile gives an empty value, which must not be dereferenced below.
    ASSERT_TRUE(re) << c.pattern;
    EXPECT_EQ(re->count(c.text), c.count) << c.pattern << " on " << c.text;
  }
}

TEST(UnicodeRegex, BoundaryFormsWithoutAnExactRewriteDoNotCompile) {
  // A boundary at the start, after a group, between two atoms, inside a class or in an alternative
  // is refused at compile time, so a caller learns of it from the empty value instead of from
  // wrong matches.
  for (std::string_view p : {"\\bword", "a(b)\\b", "x\\b\\w", "[\\b]", "a|b\\b"}) EXPECT_FALSE(Regex::compile(p)) << p;
}

TEST(UnicodeRegex, GroupsThatTookNoPartHaveNoText) {
  auto re = Regex::compile("(a)|(b)");
  ASSERT_TRUE(re);
  // The search passes over the "x" and matches "b" through the second alternative.
  auto m = re->find("xb");
  ASSERT_TRUE(m);
  // Group 1 has no value at all, which keeps "took no part" apart from "matched an empty text".
  EXPECT_FALSE(m->groups[1]);
  EXPECT_EQ(m->groups[2], "b");
}

TEST(UnicodeRegex, HostilePagesStayLinear) {
  // 2 MiB of openings that never close: a backtracking engine takes hours.
  std::string page;
  while (page.size() < 2 * 1024 * 1024) page += "<a <a href=\"x ";
  // The page holds no ">", so every "<a " opens an attempt that can fail only after reading on,
  // and each could pair with many later href parts. The right answer is 0 matches; an engine that
  // backtracks shows up as a test that does not end.
  auto re = Regex::compile("(?is)<a\\s[^>]*href\\s*=\\s*[\"']([^\"']+)[\"'][^>]*>");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->count(page), 0u);
}

// Only for pages expected to parse under the default limits; the test of tight limits calls parse
// itself to read the error.
HtmlDocument parsed(std::string_view page) { return HtmlDocument::parse(page).value(); }

TEST(ExtractTitle, Cases) {
  struct Case {
    std::string_view page, title;
  };
  // The first title element wins, one without an end tag runs to the end of the page, and a page
  // with none gives an empty string. Trimming takes Unicode spaces too, such as the no-break and
  // ideographic ones.
  const Case cases[] = {
      // A title's content is text: markup in it stays as written, references are decoded.
      {"<title>  Hola <b>mundo</b>  </title>", "Hola <b>mundo</b>"},
      {"<TITLE lang=\"es\">Mayúsculas</TITLE>", "Mayúsculas"},
      {"<title>uno</title><title>dos</title>", "uno"},
      {"<title>sin cierre", "sin cierre"},
      {"<titlebar>x</title>", ""},
      {"<title>a &amp; b</title>", "a & b"},
      {"<title>\n línea\n</title>", "línea"},
      {"<title>\u00a0nbsp\u3000</title>", "nbsp"},
      {"<!-- <title>comentario</title> --><title>real</title>", "real"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.page).title(), c.title) << c.page;
}

TEST(MetaContent, NameAndPropertyLookups) {
  struct Case {
    std::string_view page;
    // An empty optional means that this attribute is not searched.
    std::optional<std::string_view> name, property;
    std::string_view expected;
  };
  // The name is tried first and settles the answer once an element has it, even with empty
  // content: the fifth row gives "" and not "P". The property is used only when no name matches,
  // as with "nothing". Names are compared whole and without case, so "og:description" is not
  // "description" and the dot in "a.b" is a plain dot.
  const Case cases[] = {
      {"<meta name=\"description\" content=\" Hola \">", "description", {}, "Hola"},
      {"<meta content='Orden' name='description'>", "description", {}, "Orden"},
      {"<meta NAME=\"Description\" content=\"Caso\">", "description", {}, "Caso"},
      {"<meta name=\"description\" content=\"l'apostrofe\">", "description", {}, "l'apostrofe"},
      {"<meta name=\"description\" content=\"\"><meta property=\"description\" content=\"P\">", "description",
       "description", ""},
      {"<meta name=\"og:description\" content=\"Largo\">", "description", {}, ""},
      {"<meta property=\"og:title\" content=\"OG\"><meta name=\"og:title\" content=\"N\">", {}, "og:title", "OG"},
      {"<meta name=\"og:title\" content=\"N\">", {}, "og:title", ""},
      {"<meta property=\"description\" content=\"P\">", "description", {}, ""},
      {"<meta property=\"og:title\" content=\"OG\">", "nothing", "og:title", "OG"},
      {"<meta name=\"a.b\" content=\"punto\"><meta name=\"aXb\" content=\"x\">", "a.b", {}, "punto"},
      // A no-break space is no separator in a tag: this is no meta element.
      {"<meta\u00a0name=\"description\" content=\"nbsp\">", "description", {}, ""},
      {"<meta name=description content=sin-comillas>", "description", {}, "sin-comillas"},
      {"<meta data-name=\"description\" content=\"no\">", "description", {}, ""},
      {"<meta name=\"description\" content=\"a &amp; b &lt;c&gt;\">", "description", {}, "a & b <c>"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.page).meta_content(c.name, c.property), c.expected) << c.page;
}

TEST(ExtractCanonical, Cases) {
  struct Case {
    std::string_view page, expected;
  };
  // rel is read as a list of words without regard to case, so "CANONICAL alternate" counts and
  // "noncanonicalish" does not. A canonical link with an empty href is passed over for the next
  // one, and a relative href is returned as written.
  const Case cases[] = {
      {"<link rel=\"canonical\" href=\"https://a.example/\">", "https://a.example/"},
      {"<link href='/rel' rel='canonical'>", "/rel"},
      {"<link rel=\"noncanonicalish\" href=\"x\">", ""},
      {"<link rel=\"canonical\" href=\"\">", ""},
      {"<link rel=\"canonical\" href=\"\"><link rel=\"CANONICAL alternate\" href=\"/b\">", "/b"},
      {"<link rel=\"stylesheet\" href=\"s.css\">", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.page).canonical(), c.expected) << c.page;
}

TEST(DocumentText, Cases) {
  struct Case {
    std::string_view text, expected;
  };
  // Tags leave no space behind, so "a<br>b" becomes "ab"; the newline between the paragraphs is
  // the page's own. A "<" followed by a space is text, but "<y and z>" opens a tag and disappears.
  const Case cases[] = {
      {"a<br>b", "ab"},
      {"a < b", "a < b"},
      {"x<y and z>w", "xw"},
      {"<p>uno</p>\n<p>dos</p>", "uno\ndos"},
      {"a<!-- nota -->b &amp; c", "ab & c"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).text(), c.expected) << c.text;
}

TEST(CountElements, H1) {
  // Three of the five openings count: h10 is another element and the last h1 is inside a comment.
  EXPECT_EQ(parsed("<H1>a</H1><h1 class=\"x\">b</h1><h1\n>c</h1><h10>d</h10><!-- <h1> -->").count_elements("h1"), 3u);
  EXPECT_EQ(parsed("<img src=a><IMG>").count_elements("img"), 2u);
  // The argument is compared as an element name, so a character special to patterns simply finds
  // nothing.
  EXPECT_EQ(parsed("anything").count_elements("h1("), 0u);
}

TEST(HtmlDocument, DeepPagesAndTightLimits) {
  std::string deep;
  while (deep.size() < 100000) deep += "<div>";
  // The heading sits under 20000 open div elements (100000 / 5 characters), none of them closed.
  deep += "<h1>fondo</h1>";
  // A deep tree is read and released without recursion.
  EXPECT_EQ(parsed(deep).count_elements("h1"), 1u);
  // Each pair makes one limit tight and leaves the other wide, so either limit alone has to stop
  // the parse, and both report the same error.
  for (ParseLimits tight : {ParseLimits{std::chrono::milliseconds(5000), 1 << 16}, ParseLimits{std::chrono::milliseconds(0), 512u << 20}}) {
    auto r = HtmlDocument::parse(deep, tight);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kPageTooComplex);
  }
}

}  // namespace
}  // namespace lumanto::webtools
