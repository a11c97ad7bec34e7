// The XML sitemap of a list of addresses, on a fixed clock.
#include "webtools/sitemap.h"

#include <gtest/gtest.h>

namespace lumanto::webtools {
namespace {

using std::chrono::system_clock;

// 2024-03-09 23:59:59 UTC and one second later.
const system_clock::time_point kBeforeMidnight = system_clock::from_time_t(1710028799);
// The pair straddles midnight UTC by one second, so a date taken in a local time zone would give
// the wrong day for at least one of them in zones away from UTC.
const system_clock::time_point kAfterMidnight = system_clock::from_time_t(1710028800);

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";

// Expects a loc that is already escaped, so the table states the escaped form itself instead of
// repeating the logic under test.
std::string entry(std::string_view loc, std::string_view date) {
  return "\n  <url>\n    <loc>" + std::string(loc) + "</loc>\n    <lastmod>" + std::string(date) +
         "</lastmod>\n  </url>";
}

TEST(BuildSitemapXml, Table) {
  struct Case {
    std::vector<std::string> urls;
    std::vector<std::string_view> locs;
  };
  // Addresses are trimmed first and then compared exactly: three spellings with outer blanks merge
  // into one, while a different case or a missing slash stays separate. Escaping does not look for
  // existing entities, so "&amp;" becomes "&amp;amp;". The apostrophe is left alone.
  const Case cases[] = {
      {{}, {}},
      {{"https://a/", " https://a/ ", "\thttps://a/\n"}, {"https://a/"}},
      {{"https://a/", "https://A/", "https://a"}, {"https://a/", "https://A/", "https://a"}},
      {{"   ", ""}, {}},
      {{"https://a/?x=1&y=<2>\"", "https://a/&amp;"}, {"https://a/?x=1&amp;y=&lt;2&gt;&quot;", "https://a/&amp;amp;"}},
      {{"https://a/it's"}, {"https://a/it's"}},
      // Control characters would make the XML ill-formed; inner tabs and line breaks are allowed.
      {{"https://a/\x01x", "https://a/\x1f", "https://a/\tb"}, {"https://a/\tb"}},
  };
  // The whole document is compared, so order, indentation and the closing line count. An empty
  // list still gives a urlset with no entries.
  for (const auto& c : cases) {
    std::string expected(kHead);
    for (auto loc : c.locs) expected += entry(loc, "2024-03-09");
    expected += "\n</urlset>";
    EXPECT_EQ(build_sitemap_xml(c.urls, kBeforeMidnight), expected);
  }
}

// The clock is an argument, which lets the test choose the day; one second apart must give two
// dates.
TEST(BuildSitemapXml, TheDateIsUtcOfTheCall) {
  EXPECT_NE(build_sitemap_xml({"https://a/"}, kAfterMidnight).find("<lastmod>2024-03-10</lastmod>"), std::string::npos);
  EXPECT_NE(build_sitemap_xml({"https://a/"}, kBeforeMidnight).find("<lastmod>2024-03-09</lastmod>"), std::string::npos);
}

}  // namespace
}  // namespace lumanto::webtools
