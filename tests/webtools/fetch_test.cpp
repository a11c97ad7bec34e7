// The page fetch against a site on 127.0.0.1 that stands for the public
// network (its port is in the loopback switch), and the destination rules
// through the resolver seam, so that no test connects to a private address.
#include "webtools/fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "support/test_peer.h"
#include "webtools/destination.h"

namespace lumanto::webtools {
namespace {

using core::http::IpAddress;
using testkit::TestPeer;

// Holds a handler until the test ends (or the time is up).
class Stall {
 public:
  void wait(std::chrono::milliseconds at_most) {
    // The flag is tested before sleeping, so a wait that starts after release() returns at once.
    // The time limit ends the handler even if no release comes.
    std::unique_lock lock(m_);
    cv_.wait_for(lock, at_most, [&] { return released_; });
  }
  void release() {
    {
      // The flag changes under the lock, so a waiter cannot miss it between its test and its
      // sleep. The block ends before the notification, so that a woken thread finds the mutex
      // free.
      std::lock_guard lock(m_);
      released_ = true;
    }
    // Several handlers may be held at once, as when a test asks for both stalling pages.
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Stays true once set: one object serves one test.
  bool released_ = false;
};

// Filled from the server's threads, hence the mutex. The tests read the vectors directly only
// after the fetch has returned.
struct Seen {
  std::mutex m;
  std::vector<httplib::Headers> requests;
  std::vector<std::string> paths;
  void add(const httplib::Request& req) {
    std::lock_guard lock(m);
    httplib::Headers h;
    // httplib adds these four entries to the request itself; they were not sent by the client and
    // would spoil the comparison of header names.
    for (const auto& [k, v] : req.headers)
      if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") h.emplace(k, v);
    requests.push_back(std::move(h));
    paths.push_back(req.path);
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return requests.size();
  }
};

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Routes are tried in the order they are registered, so the catch-all has to stay last. Routes
    // are set before start().
    auto& s = site.server();
    // /hop/n answers with n redirects and then a page: /hop/2 takes three requests, for 2, 1 and
    // 0.
    s.Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
      seen.add(req);
      int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("<title>fin</title>", "text/html");
      } else {
        res.status = 302;
        // A relative address, so the fetch must resolve it against the page it came from.
        res.set_header("Location", "/hop/" + std::to_string(n - 1));
      }
    });
    s.Get("/missing", [&](const httplib::Request& req, httplib::Response& res) {
      seen.add(req);
      res.status = 404;
      res.set_content("<h1>Not here, but a body</h1>", "text/html");
    });
    s.Get("/exact", [&](const httplib::Request&, httplib::Response& res) {
      // Exactly 2 MiB (2 * 1024 * 1024), the largest body accepted; /over has one byte more.
      res.set_content(std::string(2097152, 'a'), "text/html");
    });
    s.Get("/over", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(2097153, 'a'), "text/html");
    });
    s.Get("/latin1", [&](const httplib::Request&, httplib::Response& res) {
      // 0xE9 is "é" in ISO-8859-1 and not valid UTF-8 here, so the text comes out right only if
      // the charset is honoured.
      res.set_content("caf\xe9 ol\xe9", "text/html; charset=iso-8859-1");
    });
    s.Get("/multiple", [&](const httplib::Request&, httplib::Response& res) {
      res.status = 300;
      // The Location is there to show that it is not followed for a 300.
      res.set_header("Location", "/hop/0");
      res.set_content("choices", "text/html");
    });
    s.Get("/header-stall", [&](const httplib::Request&, httplib::Response& res) {
      // Holds the answer before any header is sent; /body-stall sends its headers and first bytes
      // and then stops.
      stall.wait(std::chrono::seconds(30));
      res.set_content("late", "text/html");
    });
    s.Get("/body-stall", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [&](std::size_t offset, httplib::DataSink& sink) {
        // The provider is called again with the offset reached so far: the first call sends 6
        // bytes, the second arrives with offset 6 and waits.
        if (offset == 0) {
          sink.write("<html>", 6);
          return true;
        }
        stall.wait(std::chrono::seconds(30));
        // Ends the chunked body; without it the provider would be called once more.
        sink.done();
        return true;
      });
    });
    // Redirects to whatever follows /to/, which lets a test send the fetch from the public site to
    // any address.
    s.Get(R"(/to/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
      seen.add(req);
      res.status = 302;
      res.set_header("Location", req.matches[1].str());
    });
    s.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
      seen.add(req);
      res.set_content("<p>" + req.path + "</p>", "text/html");
    });
    site.start();
    other.server().Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
      other_seen.add(req);
      res.set_content("private", "text/plain");
    });
    other.start();
    settings.bot_site = "https://bot.example";
    // Both peers are on loopback and differ only by port: listing this one makes the site count as
    // public and leaves the other private. The port is read after start().
    settings.public_loopback_ports = {static_cast<std::uint16_t>(site.port())};
  }

  // Stalled handlers end before the peers stop.
  void TearDown() override { stall.release(); }

  std::string at(std::string_view path) const { return site.base_url() + std::string(path); }
  std::string other_at(std::string_view path) const { return other.base_url() + std::string(path); }

  // Turns a success into text as well, so a fetch that should have failed shows where it ended.
  // The settings are read at each call, so a test may change them first.
  std::string error_of(std::string_view address, bool keep_public = false) {
    auto r = fetch_page(settings, address, keep_public);
    return r ? "fetched " + r->final_url : r.error().display();
  }

  // Members are destroyed in reverse order, so what the handlers use must be declared before the
  // two peers and outlive them.
  Stall stall;
  Seen seen, other_seen;
  TestPeer site{TestPeer::Scheme::Http};
  // A loopback service that is not public: nothing may lead here from the site.
  TestPeer other{TestPeer::Scheme::Http};
  FetchSettings settings;
};

TEST_F(FetchTest, EightRedirectsAreFollowedAndANinthFails) {
  // Eight redirects mean nine requests, /hop/8 down to /hop/0, and the final address is that of
  // the last one.
  auto page = fetch_page(settings, at("/hop/8"));
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->final_url, at("/hop/0"));
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->html, "<title>fin</title>");
  EXPECT_TRUE(page->reached_public);
  // The streamed text is evaluated only when the check fails, so the second fetch normally does
  // not happen.
  EXPECT_TRUE(error_of(at("/hop/9")).starts_with("No se pudo acceder a la URL: ")) << error_of(at("/hop/9"));
}

TEST_F(FetchTest, OnlyUserAgentAndAcceptAreSentOnEveryHop) {
  ASSERT_TRUE(fetch_page(settings, at("/hop/2")));
  ASSERT_EQ(seen.count(), 3u);
  for (const auto& h : seen.requests) {
    std::set<std::string> names;
    for (const auto& [k, v] : h) names.insert(k);
    // The sets must be equal, so one extra header on any of the three hops fails the test. Host is
    // required by HTTP itself.
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Host", "User-Agent"}));
    EXPECT_EQ(h.find("User-Agent")->second, "LumantoBot/1.0 (+https://bot.example; SEO tools)");
    EXPECT_EQ(h.find("Accept")->second, "text/html,application/xhtml+xml");
  }
}

TEST_F(FetchTest, AnswersAndTheirMessages) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // The status decides before the body does: the 404 has a page, and its text is not returned. The
  // second row is one byte past the limit.
  const Case cases[] = {
      {"/missing", "La URL respondió con error HTTP 404."},
      {"/over", "La página supera el límite de 2 MB."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(at(c.path)), c.expected) << c.path;

  auto exact = fetch_page(settings, at("/exact"));
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(exact->html.size(), 2097152u);

  auto latin1 = fetch_page(settings, at("/latin1"));
  ASSERT_TRUE(latin1);
  // The source bytes were ISO-8859-1; the page is handed on as UTF-8.
  EXPECT_EQ(latin1->html, "café olé");

  // A 3xx that is no redirect is the page itself.
  auto multiple = fetch_page(settings, at("/multiple"));
  ASSERT_TRUE(multiple);
  EXPECT_EQ(multiple->status, 300);
  EXPECT_EQ(multiple->html, "choices");

  // The standard's form of the address: a trailing "/", tabs dropped, backslashes as slashes.
  auto bare = fetch_page(settings, site.base_url());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->final_url, site.base_url() + "/");
  auto odd = fetch_page(settings, site.base_url() + "\\a\tb\\c");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->final_url, site.base_url() + "/ab/c");
  EXPECT_EQ(odd->html, "<p>/ab/c</p>");
}

TEST_F(FetchTest, AddressesThatAreNoWebPage) {
  // Empty, without a scheme, with a scheme other than http(s), and without a host. The count below
  // shows that the site was not contacted.
  for (std::string_view address : {"", "ejemplo.com", "ftp://127.0.0.1/file", "http://"})
    EXPECT_TRUE(error_of(address).starts_with("No se pudo acceder a la URL: ")) << address << ": " << error_of(address);
  EXPECT_EQ(seen.count(), 0u);
}

TEST_F(FetchTest, StalledHeadersAndBodiesEndAtTheirLimits) {
  // Shortened so the test is quick. The handlers hold for 30 s, so ending within 10 s can only
  // come from these limits.
  settings.response_timeout = std::chrono::milliseconds(600);
  settings.body_timeout = std::chrono::milliseconds(600);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(error_of(at("/header-stall")).starts_with("No se pudo acceder a la URL: "));
  // The start of the message tells the stage: headers had arrived here, unlike in the case above.
  EXPECT_TRUE(error_of(at("/body-stall")).starts_with("Error leyendo respuesta: ")) << error_of(at("/body-stall"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// Runs with the default limits and therefore takes at least 20 s. The upper bound stays under the
// handler's 30 s, so the end cannot come from the server.
TEST_F(FetchTest, ABodyStalledForTwentySecondsFails) {
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(error_of(at("/body-stall")).starts_with("Error leyendo respuesta: "));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::seconds(20));
  EXPECT_LT(took, std::chrono::seconds(25));
}

TEST_F(FetchTest, APublicPageNeverLeadsToTheLocalNetwork) {
  const std::string other_port = std::to_string(other.port());
  const std::string cases[] = {
      at("/to/" + other_at("/secret")),                   // another loopback port
      at("/to/http://localhost:" + other_port + "/x"),    // a local name
      at("/to/http://0x7f.1:" + other_port + "/x"),        // hex and short IPv4
      at("/to/http://2130706433:" + other_port + "/x"),    // one number
      at("/to/http://[::ffff:127.0.0.1]:" + other_port + "/x"),
  };
  for (const auto& address : cases) EXPECT_EQ(error_of(address), kDestinationRefused) << address;
  // The refusal comes before connecting: the other peer saw no request at all, not merely one
  // whose answer was dropped.
  EXPECT_EQ(other_seen.count(), 0u);
  // What the user typed is fetched wherever it is.
  EXPECT_EQ(error_of(other_at("/typed")), "fetched " + other_at("/typed"));
  EXPECT_EQ(other_seen.count(), 1u);
  // A page found from a public one must be public too.
  EXPECT_EQ(error_of(other_at("/found"), true), kDestinationRefused);
  // Still 1 from the typed address, so the refused fetch did not connect.
  EXPECT_EQ(other_seen.count(), 1u);
}

TEST_F(FetchTest, NamesResolvedByTheProgramOnceAndPinned) {
  // Atomic because the resolver may be called from another thread than the test's.
  std::atomic<int> lookups{0};
  const std::string port = std::to_string(site.port());
  settings.resolve = [&](const std::string& host) -> std::vector<IpAddress> {
    if (host == "rebind.example") {
      // Public the first time, private afterwards.
      return {*IpAddress::parse(lookups++ == 0 ? "127.0.0.1" : "10.0.0.1")};
    }
    if (host == "intranet.example") return {*IpAddress::parse("192.168.1.10")};
    if (host == "mixed.example") return {*IpAddress::parse("10.1.1.1"), *IpAddress::parse("127.0.0.1")};
    // An empty list stands for a name that does not exist and ends in the ordinary access message,
    // not in the refusal.
    return {};
  };
  auto page = fetch_page(settings, "http://rebind.example:" + port + "/pinned");
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->html, "<p>/pinned</p>");
  EXPECT_EQ(lookups.load(), 1);
  // The connection goes to the address, yet Host still carries the name and port that were asked
  // for.
  EXPECT_EQ(seen.requests.back().find("Host")->second, "rebind.example:" + port);
  // From a public page, a name that resolves private is refused before connecting.
  EXPECT_EQ(error_of(at("/to/http://intranet.example:" + port + "/")), kDestinationRefused);
  // Of several addresses only the checked ones are used.
  auto mixed = fetch_page(settings, "http://mixed.example:" + port + "/m", true);
  ASSERT_TRUE(mixed) << mixed.error().display();
  EXPECT_TRUE(error_of("http://nowhere.example:" + port + "/").starts_with("No se pudo acceder a la URL: "));
}

TEST_F(FetchTest, EveryNonPublicRangeIsRefusedBeforeConnecting) {
  std::string current;
  // Captures by reference, so each turn of the loop changes what the one name resolves to.
  settings.resolve = [&](const std::string&) { return std::vector<IpAddress>{*IpAddress::parse(current)}; };
  for (std::string address :
       {"0.0.0.0", "10.1.2.3", "100.64.0.1", "127.0.0.1", "169.254.169.254", "172.16.0.1", "172.31.255.255",
        "192.0.0.8", "192.0.2.1", "192.168.0.1", "198.18.0.1", "198.51.100.1", "203.0.113.1", "224.0.0.1",
        "239.255.255.250", "240.0.0.1", "255.255.255.255", "::", "::1", "::ffff:10.0.0.1", "::ffff:127.0.0.1",
        "fc00::1", "fd12:3456::1", "fe80::1", "ff02::1", "2001:db8::1", "64:ff9b::a00:1", "2002:c0a8:101::1"}) {
    current = address;
    EXPECT_EQ(error_of("http://range.example:" + std::to_string(other.port()) + "/", true), kDestinationRefused)
        << address;
  }
  EXPECT_EQ(other_seen.count(), 0u);
}

TEST(IsPublicAddress, Table) {
  const std::vector<std::uint16_t> ports = {8080};
  struct Case {
    std::string_view address;
    std::uint16_t port;
    bool expected;
  };
  const Case cases[] = {
      {"8.8.8.8", 80, true},         {"93.184.216.34", 443, true}, {"100.63.255.255", 80, true},
      {"100.128.0.0", 80, true},     {"172.32.0.1", 80, true},     {"11.0.0.1", 80, true},
      {"2606:4700::1111", 443, true}, {"::ffff:8.8.8.8", 80, true}, {"64:ff9b::808:808", 80, true},
      {"127.0.0.1", 8080, true},     {"127.0.0.1", 8081, false},   {"127.5.5.5", 8080, true},
      {"::1", 8080, true},           {"::1", 80, false},           {"::ffff:127.0.0.1", 8080, true},
      {"10.0.0.1", 8080, false},     {"100.100.100.100", 80, false}, {"169.254.0.1", 80, false},
      {"fe80::1", 80, false},        {"fc00::", 80, false},        {"255.255.255.255", 80, false},
      {"::", 80, false},             {"::10.0.0.1", 80, false},    {"4000::1", 80, false},
  };
  for (const auto& c : cases) {
    auto a = IpAddress::parse(c.address);
    ASSERT_TRUE(a) << c.address;
    EXPECT_EQ(is_public_address(*a, c.port, ports), c.expected) << c.address << ":" << c.port;
  }
}

TEST(ParsePortList, Table) {
  // Spaces around an entry are ignored. Empty entries, "x", 0 and 70000 (over 65535) are dropped
  // without failing the list, and the rest keep their order.
  EXPECT_EQ(parse_port_list("8080, 9090,,x,70000,0, 443 "), (std::vector<std::uint16_t>{8080, 9090, 443}));
  EXPECT_TRUE(parse_port_list("").empty());
}

}  // namespace
}  // namespace lumanto::webtools
