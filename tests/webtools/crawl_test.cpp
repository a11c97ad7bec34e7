// The site crawl over a site of fixed pages.
#include "webtools/crawl.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_site.h"

namespace lumanto::webtools {
namespace {

using List = std::vector<std::string>;

TEST(CrawlSite, BreadthFirstTwoLinksDeepOnTheSeedsHost) {
  FakeSite site;
  // The www name, plain http and another port still count as the seed's host; the blog subdomain
  // and the other domain do not. "#top" and "/a#frag" lose their fragment and so repeat the seed
  // and /a, and mailto is no page.
  site.pages["https://s.example"] = {links_to({"/a", "/b/", "https://www.s.example/c", "https://blog.s.example/",
                                               "https://otro.example/", "#top", "mailto:x@y", "/a#frag",
                                               "http://s.example:8080/port"})};
  site.pages["https://s.example/a"] = {links_to({"/a/deep"})};
  site.pages["https://s.example/b"] = {links_to({"/b/deep"})};
  site.pages["https://www.s.example/c"] = {""};
  site.pages["http://s.example:8080/port"] = {""};
  site.pages["https://s.example/a/deep"] = {links_to({"/a/deeper"})};
  site.pages["https://s.example/b/deep"] = {""};
  site.pages["https://s.example/a/deeper"] = {""};
  // All depth-1 pages come before the first depth-2 page, each level in the order its links were
  // read. "/b/" is listed without its slash.
  EXPECT_EQ(crawl_site(site.fetcher(), "https://s.example///", 30),
            (List{"https://s.example", "https://s.example/a", "https://s.example/b", "https://www.s.example/c",
                  "http://s.example:8080/port", "https://s.example/a/deep", "https://s.example/b/deep"}));
  // The seed is fetched without its slashes; links on depth-2 pages are never read.
  EXPECT_EQ(site.asked.front(), "https://s.example");
  // /a/deeper does exist on the site, so its absence comes from the depth limit and not from a
  // failed fetch.
  EXPECT_EQ(std::count(site.asked.begin(), site.asked.end(), "https://s.example/a/deeper"), 0);
}

TEST(CrawlSite, PageCountsAndBounds) {
  FakeSite site;
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("/p" + std::to_string(i));
  std::string html;
  for (const auto& h : many) html += "<a href=\"" + h + "\">x</a>";
  site.pages["https://s.example"] = {html};
  for (const auto& h : many) site.pages["https://s.example" + h] = {""};
  struct Case {
    std::uint64_t requested;
    std::size_t listed;
  };
  // The request is clamped to 1..30: 0 still lists the seed, 31 and 1000000 list 30 of the 41
  // pages.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{5, 5}, Case{30, 30}, Case{31, 30}, Case{1000000, 30}}) {
    // The site is shared by the cases, so the record must be emptied for the bound on attempts to
    // hold per case.
    site.asked.clear();
    EXPECT_EQ(crawl_site(site.fetcher(), "https://s.example", c.requested).size(), c.listed) << c.requested;
    EXPECT_LE(site.asked.size(), 2 * std::max<std::size_t>(c.listed, 1));
  }
}

TEST(CrawlSite, FailedPagesAreSkippedAndAttemptsAreBounded) {
  FakeSite site;
  std::string html;
  // Neither these addresses nor the /deep ones are on the site, so the fake answers each with a
  // 404 failure.
  for (int i = 0; i < 18; ++i) html += "<a href=\"/gone" + std::to_string(i) + "\">x</a>";
  site.pages["https://s.example"] = {html + links_to({"/ok"})};
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "<a href=\"/deep" + std::to_string(i) + "\">x</a>";
  site.pages["https://s.example/ok"] = {deep};
  // Each failure frees room in the queue for another link of /ok; the
  // attempts stop at twice the page limit.
  auto pages = crawl_site(site.fetcher(), "https://s.example", 10);
  EXPECT_EQ(pages, (List{"https://s.example", "https://s.example/ok"}));
  // The seed, the 18 missing pages and /ok already make 1 + 18 + 1 = 20 attempts, twice the limit
  // of 10, although only two pages succeeded.
  EXPECT_EQ(site.asked.size(), 20u);
}

TEST(CrawlSite, RedirectsAndVisitedKeys) {
  FakeSite site;
  // The second field of a page is where its redirect ends; the fake hands it back as the final
  // address without a second fetch.
  site.pages["https://s.example"] = {links_to({"/old", "/older", "/moved-away"}), "https://s.example/"};
  site.pages["https://s.example/old"] = {links_to({"/new"}), "https://s.example/new/"};
  site.pages["https://s.example/older"] = {"", "https://s.example/new"};
  site.pages["https://s.example/moved-away"] = {links_to({"https://s.example/from-other"}),
                                                "https://otro.example/landing"};
  site.pages["https://s.example/new"] = {""};
  site.pages["https://s.example/from-other"] = {""};
  // The list holds final addresses, while visits are keyed by the address asked for. /old and
  // /older both end at /new, and the link to /new found on /old is still fetched, so it is listed
  // three times. The page that landed on the other host is listed and its links are read, because
  // /from-other is on the seed's host.
  EXPECT_EQ(crawl_site(site.fetcher(), "https://s.example", 30),
            (List{"https://s.example", "https://s.example/new", "https://s.example/new", "https://otro.example/landing",
                  "https://s.example/new", "https://s.example/from-other"}));
}

TEST(CrawlSite, LinksFoundOnAPublicPageMustStayPublic) {
  FakeSite site;
  site.pages["http://dev.local:3000"] = {links_to({"/a"})};
  site.pages["http://dev.local:3000/a"] = {""};
  // The last field marks the page as reached on the public network, which the dev.local pages
  // leave false.
  site.pages["https://s.example"] = {links_to({"/a"}), "", "", true};
  site.pages["https://s.example/a"] = {""};
  crawl_site(site.fetcher(), "http://dev.local:3000", 30);
  crawl_site(site.fetcher(), "https://s.example", 30);
  // Two entries per crawl, seed first. Both seeds are asked for without the restriction, since
  // they were given by the caller; only the link found on the public seed carries true.
  EXPECT_EQ(site.asked_keep_public, (std::vector<bool>{false, false, false, true}));
}

TEST(CrawlSite, StopsWithWhatItHasWhenTheTimeIsUp) {
  FakeSite site;
  std::string html;
  for (int i = 0; i < 20; ++i) html += "<a href=\"/p" + std::to_string(i) + "\">x</a>";
  site.pages["https://s.example"] = {html};
  for (int i = 0; i < 20; ++i) site.pages["https://s.example/p" + std::to_string(i)] = {""};
  // Sleeps before answering, so that every fetch uses up at least 200 ms of the crawl's time.
  auto slow = [&](std::string_view a, bool k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return site.fetcher()(a, k);
  };
  // The seed takes 200 ms, the next page ends past the limit; the 19 others are never asked for.
  const auto t0 = std::chrono::steady_clock::now();
  auto pages = crawl_site(slow, "https://s.example", 30, CrawlLimits{std::chrono::milliseconds(300)});
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_GE(pages.size(), 1u);
  // The bounds are loose because a sleep may last longer than asked: one page if the seed alone
  // used up the 300 ms, two in the usual run.
  EXPECT_LE(pages.size(), 3u);
  EXPECT_EQ(pages.front(), "https://s.example");
}

TEST(CrawlSite, ASeedThatCannotBeFetchedGivesNothing) {
  FakeSite site;
  // The site has no pages, so the seed's fetch fails; the crawl reports that as an empty list.
  EXPECT_TRUE(crawl_site(site.fetcher(), "s.example", 30).empty());
}

}  // namespace
}  // namespace lumanto::webtools
