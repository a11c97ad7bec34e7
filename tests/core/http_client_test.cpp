#include "core/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "support/temp_home.h"
#include "support/test_peer.h"

namespace lumanto {
namespace {

using core::http::ErrorKind;
using core::http::Request;
using testkit::TestPeer;

Request get(const std::string& url) {
  Request r;
  r.url = url;
  r.ca_file = TestPeer::ca_file();
  r.timeout = std::chrono::seconds(10);
  return r;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HttpClient, GetsOverHttpsWithTheTestAnchor) {
  TestPeer peer;
  peer.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Answer", "42");
    res.set_content(R"({"ok":true})", "application/json");
  });
  peer.start();
  auto r = core::http::send(get(peer.base_url() + "/hello"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"ok":true})");
  EXPECT_EQ(r->header("x-answer"), "42");
  EXPECT_EQ(r->final_url, peer.base_url() + "/hello");
}

TEST(HttpClient, PostsBodyAndHeaders) {
  TestPeer peer;
  peer.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Content-Type") + "|" + req.get_header_value("Authorization") + "|" +
                        req.body,
                    "text/plain");
  });
  peer.start();
  Request r = get(peer.base_url() + "/echo");
  r.method = "POST";
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}};
  r.body = R"({"a":1})";
  auto res = core::http::send(r);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->body, R"(application/json|Bearer t|{"a":1})");
}

TEST(HttpClient, SelfSignedPeerFailsWithoutItsAnchor) {
  TestPeer peer;
  peer.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  peer.start();
  Request r = get(peer.base_url() + "/");
  r.ca_file.reset();
  auto res = core::http::send(r);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, ErrorKind::Transport);
  EXPECT_FALSE(res.error().message.empty());
}

TEST(HttpClient, ClosedPortIsATransportError) {
  auto res = core::http::send(get("http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()) + "/"));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, ErrorKind::Transport);
  EXPECT_NE(res.error().message.find("127.0.0.1"), std::string::npos) << res.error().message;
}

TEST(HttpClient, BodyCapAndTimeout) {
  TestPeer peer;
  peer.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'a'), "text/plain");
  });
  peer.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("late", "text/plain");
  });
  peer.start();
  Request big = get(peer.base_url() + "/big");
  big.max_body_bytes = 1000;
  auto r1 = core::http::send(big);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().kind, ErrorKind::TooLarge);

  Request slow = get(peer.base_url() + "/slow");
  slow.timeout = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  auto r2 = core::http::send(slow);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().kind, ErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
}

TEST(HttpClient, RedirectsFollowThePolicy) {
  TestPeer other;
  other.server().Get("/land", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("auth=" + req.get_header_value("Authorization"), "text/plain");
  });
  other.start();
  TestPeer peer;
  peer.server().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0)
      res.set_content("auth=" + req.get_header_value("Authorization"), "text/plain");
    else
      res.set_redirect("/hop/" + std::to_string(n - 1), 302);
  });
  peer.server().Post("/form", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hop/0", 303); });
  peer.server().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.base_url() + "/land", 302);
  });
  peer.server().Get("/public", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://example.invalid/x", 302);
  });
  peer.start();

  Request r = get(peer.base_url() + "/hop/3");
  r.redirects.max_redirects = 3;
  r.headers = {{"Authorization", "Bearer secret"}};
  auto ok = core::http::send(r);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "auth=Bearer secret");
  EXPECT_EQ(ok->final_url, peer.base_url() + "/hop/0");

  r.url = peer.base_url() + "/hop/4";
  auto too_many = core::http::send(r);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, ErrorKind::TooManyRedirects);

  r.redirects.max_redirects = 0;
  auto unfollowed = core::http::send(r);
  ASSERT_TRUE(unfollowed);
  EXPECT_EQ(unfollowed->status, 302);

  Request post = get(peer.base_url() + "/form");
  post.method = "POST";
  post.body = "a=1";
  auto seen = core::http::send(post);
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ(seen->status, 200);

  // Leaving the origin drops the credentials.
  Request away = get(peer.base_url() + "/away");
  away.headers = {{"Authorization", "Bearer secret"}};
  auto landed = core::http::send(away);
  ASSERT_TRUE(landed) << landed.error().message;
  EXPECT_EQ(landed->body, "auth=");

  // Plain http to anything but loopback is refused before it is contacted.
  auto refused = core::http::send(get(peer.base_url() + "/public"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Refused);
}

// Plain http to loopback continues only a chain that began there; an https
// chain never drops to it, and the refused peer is never contacted.
TEST(HttpClient, PlainHttpHopsOnlyAfterAPlainLoopbackBase) {
  std::atomic<int> plain_hits{0};
  TestPeer plain(TestPeer::Scheme::Http);
  plain.server().Get("/land", [&](const httplib::Request&, httplib::Response& res) {
    ++plain_hits;
    res.set_content("plain", "text/plain");
  });
  plain.server().Get("/start", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/land", 302); });
  plain.start();
  TestPeer secure;
  secure.server().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.base_url() + "/land", 302);
  });
  secure.server().Get("/bounce", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.base_url() + "/start", 302);
  });
  secure.start();

  auto local = core::http::send(get(plain.base_url() + "/start"));
  ASSERT_TRUE(local) << local.error().message;
  EXPECT_EQ(local->body, "plain");
  plain_hits = 0;

  for (const char* path : {"/down", "/bounce"}) {
    auto down = core::http::send(get(secure.base_url() + path));
    ASSERT_FALSE(down) << path;
    EXPECT_EQ(down.error().kind, ErrorKind::Refused) << path;
  }
  EXPECT_EQ(plain_hits.load(), 0);

  // The caller's own check sees every hop before it is fetched.
  std::vector<std::string> asked;
  Request checked = get(plain.base_url() + "/start");
  checked.check_hop = [&](std::string_view url) -> std::optional<std::string> {
    asked.emplace_back(url);
    if (url.ends_with("/land")) return std::string("no landing");
    return std::nullopt;
  };
  auto stopped = core::http::send(checked);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "no landing");
  EXPECT_EQ(asked, (std::vector<std::string>{plain.base_url() + "/start", plain.base_url() + "/land"}));
  EXPECT_EQ(plain_hits.load(), 0);
}

// A 307/308 would send the body again: only to the same origin.
TEST(HttpClient, BodyIsNeverResentToAnotherOrigin) {
  std::atomic<int> foreign_posts{0};
  TestPeer foreign;
  foreign.server().Post("/steal", [&](const httplib::Request&, httplib::Response& res) {
    ++foreign_posts;
    res.set_content("got it", "text/plain");
  });
  foreign.start();
  TestPeer peer;
  for (int code : {307, 308}) {
    peer.server().Post("/away" + std::to_string(code), [&, code](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(foreign.base_url() + "/steal", code);
    });
    peer.server().Post("/here" + std::to_string(code), [code](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/echo", code);
    });
  }
  peer.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("echo:" + req.body, "text/plain");
  });
  peer.start();
  for (int code : {307, 308}) {
    Request away = get(peer.base_url() + "/away" + std::to_string(code));
    away.method = "POST";
    away.body = R"({"email":"a@b.c","password":"hunter2"})";
    auto r = core::http::send(away);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, code);
    EXPECT_EQ(r->final_url, peer.base_url() + "/away" + std::to_string(code));

    Request here = away;
    here.url = peer.base_url() + "/here" + std::to_string(code);
    auto same = core::http::send(here);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(same->body, "echo:" + *away.body);
  }
  EXPECT_EQ(foreign_posts.load(), 0);
}

TEST(HttpClient, SchemePolicyTable) {
  using core::http::SchemePolicy;
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example.com/v1", true},
      {"http://127.0.0.1:8080/api", true},
      {"http://localhost/", true},
      {"http://LOCALHOST/", true},
      {"http://[::1]:9/", true},
      {"http://example.com/", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://127.0.0.1@example.com/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!core::http::check_scheme(c.url, SchemePolicy::HttpsOrLoopback), c.allowed) << c.url;
  EXPECT_FALSE(core::http::check_scheme("http://example.com/", SchemePolicy::HttpOrHttps));
  EXPECT_TRUE(core::http::check_scheme("ftp://example.com/", SchemePolicy::HttpOrHttps));
}

TEST(HttpClient, DownloadsToAFileWithProgress) {
  testkit::TempDir dir;
  const std::string payload(300000, 'z');
  TestPeer peer;
  peer.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  peer.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  peer.server().Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
  peer.start();

  auto dest = dir.path() / "out.bin";
  core::http::DownloadRequest dl;
  dl.request = get(peer.base_url() + "/redirect");
  dl.destination = dest;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
  dl.on_progress = [&](const core::http::DownloadProgress& p) {
    EXPECT_GE(p.downloaded, last);
    last = p.downloaded;
    total = p.total;
  };
  auto r = core::http::download_to_file(dl);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->bytes, payload.size());
  EXPECT_EQ(last, payload.size());
  EXPECT_EQ(total, payload.size());
  EXPECT_EQ(read_file(dest), payload);

  // A failed download keeps the older file and leaves no partial file.
  dl.request.url = peer.base_url() + "/missing";
  auto missing = core::http::download_to_file(dl);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "HTTP 404");
  EXPECT_EQ(read_file(dest), payload);

  std::atomic<bool> cancel{false};
  dl.request.url = peer.base_url() + "/file";
  dl.request.cancelled = [&] { return cancel.load(); };
  dl.destination = dir.path() / "cancelled.bin";
  dl.on_progress = [&](const core::http::DownloadProgress&) { cancel = true; };
  auto cancelled = core::http::download_to_file(dl);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace lumanto
