// "run_web_tool" through the dispatcher: the request record, the choice of
// tool and how each tool gathers its inputs. Pages come from a site on
// 127.0.0.1 whose port the loopback switch makes public.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/atomic_file.h"
#include "support/dispatch_fixture.h"
#include "support/test_peer.h"
#include "support/temp_home.h"
#include "webtools/extract.h"

namespace lumanto::webtools {
namespace {

// Pages in their own encodings: how the site sends each one, and its title.
struct EncodedPage {
  // The name is used in failure messages. The body holds raw bytes in the page's own encoding,
  // while the title is the UTF-8 text expected after decoding.
  std::string name, content_type, body, title;
};

// Writes the low byte of each unit first: "é" (00E9) becomes E9 00. Characters outside the basic
// plane arrive as two surrogate units and are written one after the other, so the emoji takes four
// bytes. No BOM is added; the caller puts FF FE in front.
std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The position in this list is the number in the site's /enc/ path, and the backlink check asks
// for number 3, the UTF-16 page. New pages therefore belong at the end. The list is a constant
// built once on first use, so the server's threads can read it alongside the test.
const std::vector<EncodedPage>& encoded_pages() {
  // In the last row "<!--", 1100 spaces and "-->" take 1107 bytes, which puts the meta beyond the
  // 1024 that are searched. The page is then read as UTF-8 and its E9 byte turns into U+FFFD.
  static const std::vector<EncodedPage> kPages = {
      {"Latin-1 in the header", "text/html; charset=iso-8859-1", "<title>caf\xe9 ni\xf1o</title>", "café niño"},
      {"Latin-1 in a meta", "text/html", "<meta charset=\"iso-8859-1\"><title>caf\xe9 ni\xf1o</title>", "café niño"},
      {"Windows-1252 in an http-equiv meta", "text/html",
       "<!-- <meta charset=utf-8> --><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
       "<title>\x80 5 \x85 \x93ok\x94</title>",
       "€ 5 … “ok”"},
      {"UTF-16LE with a BOM over the header's charset", "text/html; charset=iso-8859-1",
       "\xff\xfe" + utf16le(u"<title>café 😀</title><a href=\"https://t.example/x\">t</a>"), "café 😀"},
      {"Shift_JIS in the header", "text/html; charset=Shift_JIS", "<title>\x93\xfa\x96\x7b\x8c\xea</title>", "日本語"},
      {"the header's charset over a meta", "text/html; charset=\"utf-8\"",
       "<meta charset=\"iso-8859-1\"><title>caf\xc3\xa9</title>", "café"},
      {"an unknown label in the header gives way to the meta", "text/html; charset=nonsense",
       "<meta content=\"text/html; charset=latin1\" http-equiv=content-type><title>ni\xf1o</title>", "niño"},
      {"a meta past the first 1024 bytes is not seen", "text/html",
       "<!--" + std::string(1100, ' ') + "--><meta charset=\"iso-8859-1\"><title>caf\xe9</title>", "caf\uFFFD"},
  };
  return kPages;
}

class WebToolCommand : public ::testing::Test {
 protected:
  // One site serves the suite, while the dispatcher fixture is new for each test. The switch is
  // set after the start because it needs the port in use.
  static void SetUpTestSuite() {
    site = new testkit::TestPeer(testkit::TestPeer::Scheme::Http);
    // Forty links to pages of the same site plus one to another host. With the start page that
    // makes 41 pages to crawl, more than the 30 that a crawl lists by default, so the cap shows in
    // the result.
    site->server().Get("/", [](const httplib::Request&, httplib::Response& res) {
      std::string html = "<html lang=\"es\"><title>Inicio del sitio de pruebas</title>";
      for (int i = 0; i < 40; ++i) html += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
      res.set_content(html + "<a href=\"https://t.example/x\">t</a></html>", "text/html");
    });
    site->server().Get(R"(/p\d+)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<p>page</p>", "text/html");
    });
    // Counts its requests, so that a test can tell one fetch from two when a source is sent twice.
    site->server().Get("/count", [](const httplib::Request&, httplib::Response& res) {
      ++fetches;
      res.set_content("<a href=\"https://t.example/\">t</a>", "text/html");
    });
    site->server().Get(R"(/enc/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const auto& page = encoded_pages().at(std::stoul(req.matches[1]));
      res.set_content(page.body, page.content_type);
    });
    site->start();
    setenv("LUMANTO_WEB_TEST_LOOPBACK_PORTS", std::to_string(site->port()).c_str(), 1);
  }
  // The switch is cleared as well, so that the port does not stay marked as public for suites that
  // run later in the same process.
  static void TearDownTestSuite() {
    unsetenv("LUMANTO_WEB_TEST_LOOPBACK_PORTS");
    delete site;
  }

  testkit::CallResult run(Json request) { return fx.run("run_web_tool", {{"request", std::move(request)}}); }
  // A call that unexpectedly succeeds returns its value behind "ok: ", so the comparison with an
  // error text fails and shows what came back.
  std::string error(Json request) {
    auto r = run(std::move(request));
    return r.ok ? "ok: " + r.value.dump() : r.error();
  }
  static std::string at(std::string_view path) { return site->base_url() + std::string(path); }

  static inline testkit::TestPeer* site = nullptr;
  // Shared by the suite and written from the server's threads, hence atomic. A test that relies on
  // it resets it first.
  static inline std::atomic<int> fetches{0};
  testkit::DispatchFixture fx;
};

// Covers a missing record, a missing slug and values of the wrong type, including one number
// inside a list of strings. The error must mention "request", which separates these refusals from
// the messages of the tools themselves.
TEST_F(WebToolCommand, RequestsTheBridgeRefuses) {
  for (Json args : {Json::object(), Json{{"request", {{"url", "x"}}}}, Json{{"request", {{"slug", 5}}}},
                    Json{{"request", {{"slug", "seo-analyzer"}, {"url", 1}}}},
                    Json{{"request", {{"slug", "seo-analyzer"}, {"urls", {"a", 2}}}}}}) {
    auto r = fx.run("run_web_tool", args);
    EXPECT_FALSE(r.ok) << args.dump();
    EXPECT_NE(r.error().find("request"), std::string::npos) << r.error();
  }
}

TEST_F(WebToolCommand, MessagesOfEachTool) {
  struct Case {
    Json request;
    std::string_view expected;
  };
  // The slug is matched exactly, with neither trimming nor case folding, and so is the mode:
  // "Crawl" and " crawl" both fall through to list mode. Blank or null html counts as none. A
  // crawl takes its seed from url, so crawl_url alone does not help. An input that is present but
  // empty still wins over url_list, and therefore ends with the message for an empty list.
  const Case cases[] = {
      {{{"slug", "SEO-analyzer"}}, "Herramienta web desconocida: SEO-analyzer"},
      {{{"slug", " seo-analyzer"}}, "Herramienta web desconocida:  seo-analyzer"},
      {{{"slug", "extract-meta-tags"}}, "Indica una URL."},
      {{{"slug", "extract-meta-tags"}, {"url", "   "}, {"html", nullptr}}, "Indica una URL."},
      {{{"slug", "seo-analyzer"}, {"url", "  "}, {"html", ""}}, "Indica una URL."},
      {{{"slug", "backlink-checker"}, {"input", "https://a.example"}}, "Indica la URL objetivo."},
      {{{"slug", "backlink-checker"}, {"url", "https://t.example"}, {"input", " \n \r\n"}},
       "Indica al menos una URL de origen."},
      {{{"slug", "sitemap-generator"}, {"options", {{"mode", "crawl"}}}}, "Indica la URL semilla para el crawl."},
      {{{"slug", "sitemap-generator"}, {"url", ""}, {"options", {{"mode", "crawl"}, {"crawl_url", at("/")}}}},
       "Indica la URL semilla para el crawl."},
      {{{"slug", "sitemap-generator"}, {"options", {{"mode", "Crawl"}, {"crawl_url", at("/")}}}},
       "Pega al menos una URL válida (http/https)."},
      {{{"slug", "sitemap-generator"}, {"input", ""}, {"options", {{"mode", " crawl"}, {"url_list", "https://a/"}}}},
       "Pega al menos una URL válida (http/https)."},
      {{{"slug", "sitemap-generator"}, {"input", "HTTP://a/\nftp://b/\nc.example"}},
       "Pega al menos una URL válida (http/https)."},
      {{{"slug", "seo-analyzer"}, {"url", at("/missing")}}, "La URL respondió con error HTTP 404."},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.request), c.expected) << c.request.dump();
}

// Three cases: pasted html without an address, pasted html with one, and blank html, which does
// not count as pasted.
TEST_F(WebToolCommand, PastedHtmlWinsOverTheAddress) {
  auto pasted = run({{"slug", "seo-analyzer"}, {"url", ""}, {"html", "<title>Pegado</title>"}});
  ASSERT_TRUE(pasted.ok) << pasted.error();
  EXPECT_EQ(pasted.value["summary"]["url"], "");
  EXPECT_EQ(pasted.value["summary"]["status_code"], 200);
  EXPECT_EQ(pasted.value["summary"]["title"], "Pegado");
  // Keys in byte order.
  EXPECT_EQ(pasted.value.dump().substr(0, 11), "{\"checks\":[");

  // The host uses a reserved domain that does not resolve, so success shows that the address was
  // not fetched. It is trimmed and reported as the page's address.
  auto both = run({{"slug", "extract-meta-tags"}, {"url", "  https://nunca.example/ "}, {"html", "<title>P</title>"}});
  ASSERT_TRUE(both.ok);
  EXPECT_EQ(both.value["tags"]["url"], "https://nunca.example/");
  EXPECT_EQ(both.value["tags"]["title"], "P");

  // Blank pasted HTML: the address is fetched.
  auto fetched = run({{"slug", "seo-analyzer"}, {"url", at("")}, {"html", "   "}});
  ASSERT_TRUE(fetched.ok) << fetched.error();
  // The request had no path; the address reported back carries the root slash.
  EXPECT_EQ(fetched.value["summary"]["url"], at("/"));
  EXPECT_EQ(fetched.value["summary"]["title"], "Inicio del sitio de pruebas");
}

TEST_F(WebToolCommand, BacklinkSourcesAreGatheredOnce) {
  // The counter is shared by the suite and has to start from zero for the count of fetches below.
  fetches = 0;
  const std::string source = at("/count");
  // The interface's request: the list as `input` and as `source_urls`.
  auto r = run({{"slug", "backlink-checker"}, {"url", "https://t.example"}, {"input", source + "\n"},
                {"options", {{"source_urls", source + "\n"}}}});
  // One source in total, although the list was sent twice: when input is present, source_urls is
  // not read. The next request shows that this is not the work of removing duplicates, since there
  // the same address comes from urls and from the option and counts as two.
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["total_sources"], 1);
  EXPECT_EQ(r.value["found_count"], 1);
  EXPECT_EQ(fetches.load(), 1);
  // Without an input the option is read; entries of `urls` come first, as sent.
  auto options = run({{"slug", "backlink-checker"}, {"url", "https://t.example"}, {"urls", {source}},
                      {"options", {{"source_urls", " " + source + " \r\n\n"}}}});
  ASSERT_TRUE(options.ok);
  EXPECT_EQ(options.value["total_sources"], 2);
  // One empty entry passes the gathering and is dropped by the check.
  auto empty = run({{"slug", "backlink-checker"}, {"url", "https://t.example"}, {"urls", {""}}});
  // A list with one empty entry is not an empty list, so the call succeeds with zero sources
  // instead of asking for one.
  ASSERT_TRUE(empty.ok) << empty.error();
  EXPECT_EQ(empty.value["total_sources"], 0);
}

TEST_F(WebToolCommand, SitemapListMode) {
  auto r = run({{"slug", "sitemap-generator"}, {"urls", {"abc"}},
                {"input", "https://a.example/\r\n http:// \nHTTPS://b/\nftp://c/\n\nhttps://a.example/"}});
  ASSERT_TRUE(r.ok) << r.error();
  // The repeated address is still listed twice here; merging duplicates belongs to the building of
  // the XML, not to this list.
  EXPECT_EQ(r.value["urls"], Json({"abc", "https://a.example/", "http://", "https://a.example/"}));
  EXPECT_EQ(r.value["xml"], r.value["text"]);
  const std::string xml = r.value["xml"];
  EXPECT_NE(xml.find("<loc>abc</loc>"), std::string::npos);
  EXPECT_NE(xml.find("<loc>http://</loc>"), std::string::npos);
  EXPECT_EQ(r.value.dump().substr(0, 9), "{\"text\":\"");
  // Without an input the option's list is read.
  auto option = run({{"slug", "sitemap-generator"}, {"options", {{"url_list", "https://z.example/"}}}});
  ASSERT_TRUE(option.ok);
  EXPECT_EQ(option.value["urls"], Json({"https://z.example/"}));
}

// A max_pages that is not a plain non-negative integer is ignored in favour of the default of 30:
// that covers 10.0, 1e1, -5 and the string "10". Zero is raised to 1, and 3 is taken as it is.
TEST_F(WebToolCommand, CrawlPageCounts) {
  struct Case {
    const char* max_pages;
    std::size_t listed;
  };
  // The values are kept as JSON text and parsed in the loop because the parser decides the number
  // type: 10.0 and 1e1 become floating point and 3 an unsigned integer, as in a real request. A
  // C++ literal 3 would make a signed one.
  for (const Case c : {Case{"10.0", 30}, Case{"1e1", 30}, Case{"-5", 30}, Case{"\"10\"", 30}, Case{"0", 1},
                       Case{"3", 3}}) {
    auto r = run({{"slug", "sitemap-generator"},
                  {"url", " " + at("/") + " "},
                  {"options", {{"mode", "crawl"}, {"max_pages", Json::parse(c.max_pages)}}}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["urls"].size(), c.listed) << c.max_pages;
    // The seed leads the list, trimmed and without its final slash, in the form that resolved
    // links have.
    EXPECT_EQ(r.value["urls"][0], site->base_url());
  }
}

}  // namespace
}  // namespace lumanto::webtools

namespace lumanto::webtools {
namespace {

// The pages of the shared table, read by the host as the interface's own
// reading reads them.
TEST_F(WebToolCommand, PagesAreReadInTheirOwnEncoding) {
  // The index picks both the expected title and the path that serves it. Two tools read each page,
  // so the decoding is checked for both and not just for one of them.
  for (std::size_t i = 0; i < encoded_pages().size(); ++i) {
    const EncodedPage& page = encoded_pages()[i];
    const std::string address = at("/enc/" + std::to_string(i));
    auto seo = run({{"slug", "seo-analyzer"}, {"url", address}});
    ASSERT_TRUE(seo.ok) << page.name << ": " << seo.error();
    EXPECT_EQ(seo.value["summary"]["title"], page.title) << page.name;
    auto meta = run({{"slug", "extract-meta-tags"}, {"url", address}});
    ASSERT_TRUE(meta.ok) << page.name << ": " << meta.error();
    EXPECT_EQ(meta.value["tags"]["title"], page.title) << page.name;
  }
  // The links of a page in UTF-16 are found as well.
  auto links = run({{"slug", "backlink-checker"}, {"url", "https://t.example/x"}, {"input", at("/enc/3")}});
  ASSERT_TRUE(links.ok) << links.error();
  // In UTF-16 each ASCII letter is followed by a zero byte, so the link can be found only after
  // the page has been decoded.
  EXPECT_EQ(links.value["found_count"], 1) << links.value.dump();
}

TEST_F(WebToolCommand, TheTableOfPagesReadsAsABrowserReadsIt) {
  auto text = core::read_whole_file(testkit::source_dir() / "tests/fixtures/webtools/pages.json");
  ASSERT_TRUE(text.has_value());
  auto table = Json::parse(*text);
  // Guards against a fixture that is empty or has lost its pages: the loop would then check
  // nothing and the test would still pass.
  ASSERT_GT(table["pages"].size(), 10u);
  for (const auto& page : table["pages"]) {
    const std::string name = page["name"];
    auto meta = run({{"slug", "extract-meta-tags"}, {"url", ""}, {"html", page["html"]}});
    ASSERT_TRUE(meta.ok) << name << ": " << meta.error();
    // The expected record takes its keys from the tool's answer and its values from the table. A
    // page in the fixture can thus list just the tags it has; the ones it leaves out are expected
    // to be empty, and so is the address, as none was sent.
    Json expected = Json::object();
    for (const auto& [key, value] : meta.value["tags"].items())
      expected[key] = key == "url" ? Json("") : Json(page["tags"].value(key, ""));
    EXPECT_EQ(meta.value["tags"], expected) << name;
    auto seo = run({{"slug", "seo-analyzer"}, {"url", ""}, {"html", page["html"]}});
    ASSERT_TRUE(seo.ok) << name << ": " << seo.error();
    // The second tool is held to the same title and description, so the two cannot drift apart in
    // how they read a page.
    EXPECT_EQ(seo.value["summary"]["title"], expected["title"]) << name;
    EXPECT_EQ(seo.value["summary"]["description"], expected["description"]) << name;
    EXPECT_EQ(seo.value["summary"]["h1_count"], page["h1_count"]) << name;
  }
}

// Pages that the standard's tree building handles in far worse than linear
// time, and pages over the size limit: each ends with a clear text, soon.
TEST_F(WebToolCommand, HostilePagesEndWithinTheLimits) {
  // Repeats whole pieces without going over the given size: 2,000,000 bytes of the five-byte
  // "<div>" make 400,000 copies. A piece is not cut in the middle, so the last tag is complete.
  auto repeat = [](std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() + piece.size() <= bytes) out += piece;
    return out;
  };
  std::string attributes = "<a";
  // The loop stops on size, not on count. The names are numbered so that no two attributes are
  // equal, since a parser drops repeated ones.
  for (int i = 0; attributes.size() < 2000000; ++i) attributes += " a" + std::to_string(i) + "=1";
  attributes += ">";
  struct Case {
    std::string name, html;
  };
  // All three stay below the limit of 2,097,152 bytes, so they reach the parser instead of being
  // refused for their size.
  const Case cases[] = {
      {"nesting a million deep", repeat("<div>", 2000000)},
      {"formatting that never closes", repeat("<b><i><u>", 2000000)},
      {"one tag with 250,000 attributes", attributes},
  };
  for (const auto& c : cases) {
    // A steady clock, because a change of the system time during the run would distort the
    // measurement.
    auto began = std::chrono::steady_clock::now();
    auto r = run({{"slug", "seo-analyzer"}, {"url", ""}, {"html", c.html}});
    auto took = std::chrono::steady_clock::now() - began;
    // Either a reading or the refusal; never minutes of work.
    if (!r.ok) {
      // Either outcome is accepted, but a refusal must be this one; any other error means that the
      // page failed for a different reason.
      EXPECT_EQ(r.error(), kPageTooComplex) << c.name;
    }
    EXPECT_LT(took, std::chrono::seconds(40)) << c.name;
  }
  // The title element takes 16 bytes. With this padding the page is 17 bytes over the limit, and
  // with the padding of the last check it is exactly 2,097,152 bytes, which is still accepted.
  const std::string over(2097153, ' ');
  EXPECT_EQ(error({{"slug", "seo-analyzer"}, {"url", ""}, {"html", "<title>x</title>" + over}}),
            "La página supera el límite de 2 MB.");
  EXPECT_TRUE(run({{"slug", "seo-analyzer"}, {"url", ""}, {"html", "<title>x</title>" + std::string(2097152 - 16, ' ')}}).ok);
}

// A million distinct lines must be refused in a bounded time, so the count has to be checked
// before the XML is put together.
TEST_F(WebToolCommand, AListSitemapIsBoundedBeforeItIsBuilt) {
  std::string lines;
  for (int i = 0; i < 1000000; ++i) lines += "https://e.example/" + std::to_string(i) + "\n";
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(error({{"slug", "sitemap-generator"}, {"input", lines}}), "Un sitemap admite como máximo 50.000 URLs.");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  // The same address 50,001 times is refused as well: the limit applies to the entries as sent,
  // not to what is left after merging duplicates.
  std::vector<std::string> listed(50001, "https://e.example/");
  EXPECT_EQ(error({{"slug", "sitemap-generator"}, {"urls", listed}}), "Un sitemap admite como máximo 50.000 URLs.");
  // One entry fewer is exactly the limit, which is allowed, and the list comes back with its
  // 50,000 entries.
  listed.pop_back();
  auto exact = run({{"slug", "sitemap-generator"}, {"urls", listed}});
  ASSERT_TRUE(exact.ok) << exact.error();
  EXPECT_EQ(exact.value["urls"].size(), 50000u);
}

TEST_F(WebToolCommand, WhichAddressesTheScreensMayReadThemselves) {
  // Built inside the test because at() needs the running site. The first two rows share the
  // loopback host and differ in port: the switch opens a single port, not the whole address.
  const std::pair<std::string, bool> cases[] = {
      {at("/"), true},  // the public stand-in
      {"http://127.0.0.1:1/", false},
      {"https://127.0.0.1/", false},
      {"https://[::1]/", false},
      {"https://10.0.0.1/", false},
      {"https://localhost/", false},
      {"ftp://e.example/", false},
      {"no es una url", false},
  };
  for (const auto& [url, expected] : cases) {
    auto r = fx.run("is_public_web_address", {{"url", url}});
    // Text that is not an address must also give a successful call with the value false, not an
    // error.
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value, expected) << url;
  }
}

}  // namespace
}  // namespace lumanto::webtools
