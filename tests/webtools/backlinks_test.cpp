// The backlink check over a site of fixed pages.
#include "webtools/backlinks.h"

#include <gtest/gtest.h>

#include "fake_site.h"

namespace lumanto::webtools {
namespace {

// Takes one entry of "results", not the whole report. The order of the links is kept, so callers
// can compare against a full list. The entry must have a "links" key: reading an absent key of a
// const json object is undefined.
std::vector<std::string> found_hrefs(const nlohmann::json& result) {
  std::vector<std::string> out;
  for (const auto& l : result["links"]) out.push_back(l["href"]);
  return out;
}

TEST(CheckBacklinks, WhichAnchorsPointAtTheTarget) {
  FakeSite site;
  // One anchor per rule. Scheme, host case, query and trailing slash do not prevent a match, and
  // /page-2 counts because the target's path is matched as a prefix. The www host, the other path,
  // the unquoted href, the area element and the anchor without its closing ">" give no link.
  site.pages["https://src.example/p"] = {
      "<a href=\"https://site.example/page?ref=1\">1</a>"
      "<a href=\"http://SITE.example/page/\">2</a>"
      "<a href=\"https://site.example/page-2\">3</a>"
      "<a href=\"https://www.site.example/page\">no</a>"
      "<a href=\"https://site.example/other\">no</a>"
      "<a href=https://site.example/page>no, unquoted</a>"
      "<area href=\"https://site.example/page\">"
      "<a href=\"https://site.example/page\""};
  auto r = check_backlinks(site.fetcher(), "https://site.example/page/", {"https://src.example/p"});
  EXPECT_EQ(r["target"], "https://site.example/page");
  EXPECT_EQ(found_hrefs(r["results"][0]), (std::vector<std::string>{"https://site.example/page?ref=1",
                                                                     "http://site.example/page",
                                                                     "https://site.example/page-2"}));
  // Counts sources with at least one link, not links: three matches on one page give 1.
  EXPECT_EQ(r["found_count"], 1);
  // nlohmann::json keeps object keys sorted, so "found_count" is written first. The 15 characters
  // are the brace, the quoted key (13) and the colon.
  EXPECT_EQ(r.dump().substr(0, 15), "{\"found_count\":");
}

TEST(CheckBacklinks, RelValues) {
  FakeSite site;
  site.pages["https://src.example/"] = {
      "<a rel=\"NoFollow Sponsored\" href=\"https://t.example/\">a</a>"
      "<a href=\"https://t.example/\" rel=\"\">b</a>"
      "<a href=\"https://t.example/\">c</a>"
      "<a href=\"https://t.example/\" rel='ugc'>d</a>"};
  auto r = check_backlinks(site.fetcher(), "https://t.example", {"https://src.example/"});
  const auto& links = r["results"][0]["links"];
  // Stops the test here on a wrong count, since indexing a const array past its end is undefined.
  ASSERT_EQ(links.size(), 4u);
  // Equality covers the whole object, so an added or missing key fails too. The rel tokens come
  // back in lower case and the root address without its slash.
  EXPECT_EQ(links[0], nlohmann::json({{"anchor", ""}, {"href", "https://t.example"}, {"nofollow", true},
                                      {"rel", "nofollow sponsored"}}));
  // An empty rel and an absent one both read "follow".
  EXPECT_EQ(links[1]["rel"], "follow");
  EXPECT_EQ(links[2]["rel"], "follow");
  EXPECT_EQ(links[2]["nofollow"], false);
  EXPECT_EQ(links[3]["rel"], "ugc");
  // Only the nofollow token sets this flag; "ugc" is reported in rel alone.
  EXPECT_EQ(links[3]["nofollow"], false);
}

TEST(CheckBacklinks, SourcesLimitsAndTheReport) {
  FakeSite site;
  std::string thirty;
  // The thirty addresses differ, so the cut to 20 below cannot come from dropping duplicates.
  for (int i = 0; i < 30; ++i) thirty += "<a href=\"https://t.example/x" + std::to_string(i) + "\">x</a>";
  site.pages["https://a.example"] = {thirty};
  site.pages["https://b.example"] = {"<p>nada</p>"};
  site.pages["https://c.example"] = {"", "", "La URL respondió con error HTTP 500."};
  // The fake site looks addresses up exactly, so the first source must be trimmed before it is
  // fetched. The empty one is dropped before counting, which leaves 3.
  auto r = check_backlinks(site.fetcher(), "https://t.example", {"  https://a.example ", "", "https://b.example",
                                                                  "https://c.example"});
  EXPECT_EQ(r["total_sources"], 3);
  EXPECT_EQ(r["found_count"], 1);
  EXPECT_EQ(r["results"][0]["source"], "https://a.example");
  EXPECT_EQ(r["results"][0]["links"].size(), 20u);
  // A failed source keeps its place in the results, with an empty list and the failure's text.
  EXPECT_EQ(r["results"][2], nlohmann::json({{"error", "La URL respondió con error HTTP 500."},
                                             {"found", false},
                                             {"links", nlohmann::json::array()},
                                             {"source", "https://c.example"}}));
  EXPECT_EQ(r["text"],
            "Backlinks hacia: https://t.example\nEncontrados en 1 de 3 páginas analizadas.\n\n"
            "• https://a.example: SÍ\n• https://b.example: NO\n• https://c.example: NO\n"
            "  Error: La URL respondió con error HTTP 500.");

  std::vector<std::string> many;
  for (int i = 0; i < 25; ++i) many.push_back("https://b.example");
  // Forgets the three fetches of the call above, so that the count below covers the 25 sources
  // alone.
  site.asked.clear();
  EXPECT_EQ(check_backlinks(site.fetcher(), "https://t.example", many)["total_sources"], 20);
  // The limit of 20 applies before fetching, and a repeated address is fetched each time it is
  // listed.
  EXPECT_EQ(site.asked.size(), 20u);

  auto blank = check_backlinks(site.fetcher(), "https://t.example", {" ", ""});
  // With no source left the heading still ends in one newline and no list follows.
  EXPECT_EQ(blank["text"], "Backlinks hacia: https://t.example\nEncontrados en 0 de 0 páginas analizadas.\n");
  EXPECT_TRUE(blank["results"].empty());
}

TEST(CheckBacklinks, ABareRootTargetAndOneThatDoesNotParse) {
  FakeSite site;
  site.pages["https://src.example"] = {"<a href=\"https://t.example/\">r</a><a href=\"https://t.example/any\">a</a>"};
  // A root target is matched by any path on its host, so both anchors count.
  EXPECT_EQ(check_backlinks(site.fetcher(), "https://t.example/", {"https://src.example"})["results"][0]["links"].size(),
            2u);
  // A target without a scheme matches nothing, and the report still comes back with a count of 0.
  EXPECT_EQ(check_backlinks(site.fetcher(), "t.example", {"https://src.example"})["found_count"], 0);
}

}  // namespace
}  // namespace lumanto::webtools
