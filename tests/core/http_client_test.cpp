/*
 * Runs the HTTP client against peers on loopback and checks what it returns, what it refuses and
 * what reaches the wire. TestPeer serves httplib routes, over TLS unless asked for plain http, and
 * its routes are registered before start(). RawPeer works on bare sockets, so that a test can
 * count connections and break off an answer at a chosen request. Requests go through the free
 * send(), through download_to_file() or through a Client that keeps connections open between
 * calls. RawPeer's threads record what they read under one mutex while the test reads the same
 * records, so tests go through its accessors.
 */
#include "core/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/sha256.h"
#include "core/temp_journal.h"
#include "support/temp_home.h"
#include "support/test_peer.h"

namespace lumanto {
namespace {

using core::http::ErrorKind;
using core::http::Request;
using testkit::TestPeer;

// Trusts the test peer's own anchor, without which its certificate is rejected, and limits the
// wait to ten seconds so that a stuck request fails the test.
Request get(const std::string& url) {
  Request r;
  r.url = url;
  r.ca_file = TestPeer::ca_file();
  r.timeout = std::chrono::seconds(10);
  return r;
}

// A bare HTTP/1.1 peer on 127.0.0.1 that can misbehave the way real servers
// do with kept connections: it counts connections and requests, and for each
// request answers, answers and then closes without saying so, closes before
// answering, or closes halfway through the answer.
class RawPeer {
 public:
  // AnswerAndClose sends no Connection: close header, so the client can find out only from the
  // socket. Each value applies to one request, not to the whole connection.
  enum class Then { Answer, AnswerAndClose, CloseUnanswered, CloseMidAnswer };
  // connection counts from 0 in the order of accepting. head is the request line and headers,
  // without the blank line or the body.
  struct Seen {
    int connection;
    std::string head;
  };

  // `plan(n)` says what to do with the n-th request (from 0) the peer reads.
  explicit RawPeer(std::function<Then(int)> plan = [](int) { return Then::Answer; }) : plan_(std::move(plan)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the kernel picks a free one at bind and test runs don't compete for a
    // fixed number.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("raw peer: no loopback port");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    // getsockname has filled in the chosen port, in network byte order.
    port_ = ntohs(addr.sin_port);
    // Started in the constructor's body because the thread uses members declared after acceptor_,
    // such as mutex_ and handlers_, which must exist by then. listener_ and port_ are also set
    // before it runs.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~RawPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above makes the blocked accept4 fail, which ends the loop. Joining the acceptor
    // first means that no handler is added while handlers_ is walked below.
    acceptor_.join();
    {
      // Shutting the sockets down wakes handlers blocked in recv. The lock must be released before
      // the joins, since every handler takes it once more on its way out and would otherwise
      // deadlock with the destructor.
      std::lock_guard lock(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : handlers_) t.join();
    ::close(listener_);
  }

  std::string url(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + "/v1";
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can walk the list while the peer goes on recording.
    return seen_;
  }
  // Holds every answer until this many requests have arrived.
  void hold_answers_until(int requests) {
    std::lock_guard lock(mutex_);
    // Set this before sending. The default of 0 holds nothing, because any count already reaches
    // it.
    hold_until_ = requests;
  }

 private:
  // Runs on acceptor_ until accept4 fails. The lock is taken only after a connection arrives, so a
  // waiting accept never blocks the accessors or the handlers.
  void accept_loop() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      const int index = connections_++;
      // Registered before its handler starts, so the destructor can find and wake every connection
      // that is still open.
      open_.push_back(fd);
      handlers_.emplace_back([this, fd, index] { serve(fd, index); });
    }
  }

  // One request's head and body; false when the client went away.
  static bool read_request(int fd, std::string& buffer, std::string& head) {
    std::size_t end;
    // buffer outlives the call: bytes of a following request that arrived with this one are
    // already in it, and then no recv is needed here.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    head = buffer.substr(0, end);
    std::size_t length = 0;
    // Only the copy is lowercased, for a header search that ignores case. head keeps its spelling
    // because host_of looks for "Host: " exactly.
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // 15 is the length of "content-length:". stoul skips the blank after it and stops at the
    // line's end. Without the header the length stays 0 and the request has no body.
    if (auto at = lower.find("content-length:"); at != std::string::npos) length = std::stoul(lower.substr(at + 15));
    // The 4 is the blank line's \r\n\r\n. For the body {"n":1}, 7 bytes long, this reads until the
    // buffer holds end + 11 bytes.
    while (buffer.size() < end + 4 + length) {
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    // Removes exactly this request and leaves the start of the next one, if there is any.
    buffer.erase(0, end + 4 + length);
    return true;
  }

  // MSG_NOSIGNAL turns a write to a client that has gone into an error, where SIGPIPE would end
  // the whole test program. The error can be ignored, since the next read then ends the loop.
  static void send_all(int fd, std::string_view text) { (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

  // One thread per connection, answering requests in turn until the client leaves or the plan says
  // to close.
  void serve(int fd, int connection) {
    std::string buffer, head;
    while (read_request(fd, buffer, head)) {
      Then then;
      {
        std::unique_lock lock(mutex_);
        // The number of the request over all connections, taken before it is added, so the first
        // is 0. Holding the lock keeps the numbers unique and in the order of seen_, and lets
        // plan_ run in one thread at a time.
        const int n = static_cast<int>(seen_.size());
        seen_.push_back({connection, head});
        then = plan_(n);
        // Wakes handlers that are holding their answers, since this request may be the one they
        // wait for. The wait below gives up the mutex, so other handlers can record theirs
        // meanwhile.
        changed_.notify_all();
        // Bounded, so that a client that serialises the requests fails instead of hanging.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return static_cast<int>(seen_.size()) >= hold_until_; });
      }
      if (then == Then::CloseUnanswered) break;
      if (then == Then::CloseMidAnswer) {
        // Promises 10 bytes and sends 2, so the client can tell that the answer was cut short.
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\nok");
        break;
      }
      // HTTP/1.1 keeps a connection open by default, so after a plain Answer the loop reads the
      // next request from the same socket.
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
      if (then == Then::AnswerAndClose) break;
    }
    ::shutdown(fd, SHUT_RDWR);
    // The descriptor is taken off the list and closed under one lock. Otherwise the destructor
    // could shut down a number that had been closed and given to another socket.
    std::lock_guard lock(mutex_);
    std::erase(open_, fd);
    ::close(fd);
  }

  std::function<Then(int)> plan_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> handlers_;
  // Connections not yet closed by their handler, kept so that the destructor can wake them.
  std::vector<int> open_;
  std::vector<Seen> seen_;
  int connections_ = 0;
  int hold_until_ = 0;
};

// Needs no anchor, as RawPeer speaks plain http. A POST is used so that sending a request twice
// would matter to a server.
Request post(const std::string& url) {
  Request r;
  r.method = "POST";
  r.url = url;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = R"({"n":1})";
  r.timeout = std::chrono::seconds(10);
  return r;
}

// Gives the value with its port: from "Host: localhost:8080" it skips the 6 characters of "Host: "
// and stops at the line's end. A head without the header gives an empty string.
std::string host_of(const std::string& head) {
  auto at = head.find("Host: ");
  return at == std::string::npos ? std::string() : head.substr(at + 6, head.find("\r\n", at) - at - 6);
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
  // The peer set X-Answer, so the lookup has to ignore case.
  EXPECT_EQ(r->header("x-answer"), "42");
  EXPECT_EQ(r->final_url, peer.base_url() + "/hello");
}

TEST(HttpClient, PostsBodyAndHeaders) {
  TestPeer peer;
  // Echoes two headers and the body in one string, so a single comparison covers all that was
  // sent.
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
  // Only the anchor is taken away, so the failure comes from checking the certificate. It is
  // reported as Transport and has no kind of its own.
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
  // The message has to name the host, or the user could not tell which server failed.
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
  // The body is 100000 bytes against a cap of 1000. Going over is an error, not a shortened body.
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
  // The handler sleeps 1500 ms, so returning within 1200 ms shows that the client gave up by
  // itself at about 300 ms and did not wait for the late answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
}

TEST(HttpClient, RedirectsFollowThePolicy) {
  TestPeer other;
  other.server().Get("/land", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("auth=" + req.get_header_value("Authorization"), "text/plain");
  });
  other.start();
  TestPeer peer;
  // /hop/n redirects to /hop/(n-1) and answers at 0, so n is the number of redirects it takes.
  // With a limit of 3, /hop/3 just arrives and /hop/4 goes one over.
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

  // A limit of 0 means redirects are not followed at all: the 302 itself comes back as a normal
  // response and not as TooManyRedirects.
  r.redirects.max_redirects = 0;
  auto unfollowed = core::http::send(r);
  ASSERT_TRUE(unfollowed);
  EXPECT_EQ(unfollowed->status, 302);

  Request post = get(peer.base_url() + "/form");
  post.method = "POST";
  post.body = "a=1";
  auto seen = core::http::send(post);
  ASSERT_TRUE(seen) << seen.error().message;
  // /hop/0 has only a GET route, so a 200 shows that the 303 turned the POST into a GET.
  EXPECT_EQ(seen->status, 200);

  // Leaving the origin drops the credentials.
  Request away = get(peer.base_url() + "/away");
  away.headers = {{"Authorization", "Bearer secret"}};
  auto landed = core::http::send(away);
  ASSERT_TRUE(landed) << landed.error().message;
  // The other peer echoes the Authorization header it received. An empty value shows that the
  // request arrived, but without the credentials.
  EXPECT_EQ(landed->body, "auth=");

  // Plain http to anything but loopback is refused before it is contacted.
  auto refused = core::http::send(get(peer.base_url() + "/public"));
  ASSERT_FALSE(refused);
  // The .invalid domain never resolves, so an attempt to connect would give Transport. Refused
  // shows that the scheme was checked first.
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
  // /start itself is not counted, but it leads on to /land, so a client that followed this chain
  // would still show up in plain_hits.
  secure.server().Get("/bounce", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.base_url() + "/start", 302);
  });
  secure.start();

  auto local = core::http::send(get(plain.base_url() + "/start"));
  ASSERT_TRUE(local) << local.error().message;
  EXPECT_EQ(local->body, "plain");
  // The permitted chain above has just counted one hit. The checks below need to start from zero.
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
  // Returning a text stops the chain and becomes the error message, while nullopt lets the hop go
  // ahead.
  checked.check_hop = [&](std::string_view url) -> std::optional<std::string> {
    asked.emplace_back(url);
    if (url.ends_with("/land")) return std::string("no landing");
    return std::nullopt;
  };
  auto stopped = core::http::send(checked);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "no landing");
  // The first URL is put to the check as well, not only the redirect targets.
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
  // The handlers copy code, because they run after this loop's variable is gone. foreign can be
  // captured by reference, as it is declared before peer and so outlives it.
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
    // The redirect to another origin is not an error: the 307 or 308 is handed back as the answer,
    // and final_url stays at the address that was asked.
    EXPECT_EQ(r->status, code);
    EXPECT_EQ(r->final_url, peer.base_url() + "/away" + std::to_string(code));

    Request here = away;
    here.url = peer.base_url() + "/here" + std::to_string(code);
    auto same = core::http::send(here);
    ASSERT_TRUE(same) << same.error().message;
    // Within the origin the redirect is followed with method and body intact: /echo has only a
    // POST route and repeats what it was sent.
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
  // check_scheme returns a value only on refusal, so false means allowed. This policy admits plain
  // http to any host but still no other scheme.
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
  // Starts at a redirect, so the byte counts and the total checked below must be those of the
  // final answer.
  dl.request = get(peer.base_url() + "/redirect");
  dl.destination = dest;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
  dl.on_progress = [&](const core::http::DownloadProgress& p) {
    // Progress may repeat a value but never go back.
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
  // An error status fails the download even though the exchange itself worked, so an error page is
  // never saved as the file.
  EXPECT_EQ(missing.error().message, "HTTP 404");
  EXPECT_EQ(read_file(dest), payload);

  std::atomic<bool> cancel{false};
  dl.request.url = peer.base_url() + "/file";
  dl.request.cancelled = [&] { return cancel.load(); };
  dl.destination = dir.path() / "cancelled.bin";
  // Cancels from the first progress report, so the request is stopped once the transfer has begun
  // and not before it is sent.
  dl.on_progress = [&](const core::http::DownloadProgress&) { cancel = true; };
  auto cancelled = core::http::download_to_file(dl);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The one entry is out.bin from the first part. Neither cancelled.bin nor a partial file may
  // remain.
  EXPECT_EQ(entries, 1u);
}

// The digest comes from the bytes as they were written, chunk by chunk, and
// only a download that ended well leaves a file.
TEST(HttpClient, DownloadHashesTheBodyAsItIsWritten) {
  // Checks the hash function against the well-known digest of "abc" first, because the rest of the
  // test uses it as its reference.
  EXPECT_EQ(core::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string payload;
  std::uint32_t x = 12345;
  for (int i = 0; i < 400000; ++i) {
    // A generator with a fixed seed, wrapping at 32 bits, gives the same bytes on every run. They
    // vary along the payload, so a lost or misplaced chunk changes the digest, which a run of one
    // letter might not show.
    x = x * 1103515245u + 12345u;
    payload.push_back(static_cast<char>(x >> 24));
  }
  // Uneven chunks, so the hash sees many writes of different sizes.
  const std::vector<std::size_t> sizes = {1, 4095, 65536, 3, 100000, 7};
  auto serve = [&](std::size_t stop_at) {
    // stop_at is copied because serve's parameter is gone by the time a request arrives. payload
    // and sizes are taken by reference and outlive the peer.
    return [&, stop_at](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [&, stop_at](std::size_t offset,
                                                                                httplib::DataSink& sink) {
        if (offset >= stop_at) return false;  // the connection drops mid-body
        if (offset >= payload.size()) {
          sink.done();
          return true;
        }
        // The offset picks the size: offset 0 sends 1 byte, offset 1 sends 4095, and offset 4096
        // (4096 % 6 = 4) sends 100000. The min keeps the last chunk inside the payload.
        std::size_t n = std::min(sizes[offset % sizes.size()], payload.size() - offset);
        return sink.write(payload.data() + offset, n);
      });
    };
  };
  TestPeer peer;
  // SIZE_MAX is never reached, so this route always runs to the end. /cut breaks off at the first
  // chunk boundary at or past byte 200000 of 400000.
  peer.server().Get("/whole", serve(SIZE_MAX));
  peer.server().Get("/cut", serve(payload.size() / 2));
  peer.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/whole");
    // The redirect has a body of its own, which must end up neither in the file nor in the digest.
    res.set_content(std::string(5000, 'r'), "text/plain");
  });
  peer.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("no", "text/plain");
  });
  peer.start();

  const std::string want = core::sha256_hex(payload);
  struct Case {
    std::string path;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"/whole", true}, {"/moved", true}, {"/cut", false}, {"/gone", false}}) {
    SCOPED_TRACE(c.path);
    testkit::TempDir dir;
    core::http::DownloadRequest dl;
    dl.request = get(peer.base_url() + c.path);
    dl.destination = dir.path() / "setup.run.part";
    dl.sha256 = true;
    auto r = core::http::download_to_file(dl);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().message);
    if (c.ok) {
      ASSERT_TRUE(r->sha256);
      EXPECT_EQ(*r->sha256, want);
      // Hashes the finished file again from disk, so the digest taken while writing is compared
      // with what was really stored.
      EXPECT_EQ(core::sha256_file_hex(dl.destination).value_or(""), want);
    } else {
      // Empty means that the partial file is gone too, not just that the destination was never
      // made.
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
  }

  // Not asked for, no digest.
  testkit::TempDir dir;
  core::http::DownloadRequest plain;
  plain.request = get(peer.base_url() + "/whole");
  plain.destination = dir.path() / "plain.bin";
  auto r = core::http::download_to_file(plain);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->sha256);
}

// A download killed halfway leaves its partial file behind, journaled: the
// next start's sweep removes it, and nothing of the download is left. The
// loopback peer is a bare listener made before the fork, so that the child
// starts from a process with no other thread; it sends the headers and a
// first piece of the body, then holds the answer open.
TEST(HttpClient, AKilledDownloadLeavesNothingAfterTheNextStartsSweep) {
  testkit::TempHome home;
  const std::filesystem::path folder = home.root() / "Downloads";
  std::filesystem::create_directories(folder);
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Built in full before the fork, so the child has little to do beyond the download itself.
  core::http::DownloadRequest dl;
  dl.request = get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/drip");
  // Longer than either of the 20-second waits below, so that it is normally the kill that ends the
  // child and not its own time-out.
  dl.request.timeout = std::chrono::seconds(60);
  dl.destination = folder / "LumantoSetup-1.0.1.run";

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which skips destructors and the test framework's exit work;
  // those belong to the parent, which still needs the temporary home.
  if (child == 0) {
    ::close(listener);
    (void)core::http::download_to_file(dl);
    ::_exit(3);  // the download ended by itself
  }
  // The answer: its headers and a first piece of its body, within 20 seconds.
  auto readable = [](int fd) {
    // poll gives 0 after 20 seconds without data and -1 on error, so only 1 means that the next
    // accept or read has something to act on.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 20000) == 1;
  };
  // Waiting first keeps accept4 from blocking forever if the child never connects. A conn of -1
  // then skips the reading loop and leaves sent false.
  int conn = readable(listener) ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  std::string head;
  char buf[4096];
  while (conn >= 0 && head.find("\r\n\r\n") == std::string::npos && readable(conn)) {
    ssize_t n = ::read(conn, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // Promises 1000000 bytes and sends 4096, so the child has something to write and then waits for
  // the rest.
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(4096, 'd');
  bool sent = head.find("\r\n\r\n") != std::string::npos &&
              ::write(conn, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
  // Killed once the first piece is on disk.
  std::optional<std::filesystem::path> partial;
  // Looks up to 2000 times, 10 ms apart, for about 20 seconds. Any regular file with content
  // counts, so the test doesn't depend on the partial file's name.
  for (int i = 0; sent && i < 2000 && !partial; ++i) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.is_regular_file() && e.file_size() > 0) partial = e.path();
    if (!partial) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, so that it can't write or hold anything when the sweep
  // runs.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (conn >= 0) ::close(conn);
  ::close(listener);
  // The checks come after the kill and the closes, because a failing ASSERT returns at once and
  // would leave the child and the sockets behind.
  ASSERT_TRUE(sent) << "no request came: " << head;
  // An exit with code 3 is not a signal, so a download that ended early is told apart from one
  // that was killed.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the download ended before the kill: " << status;
  ASSERT_TRUE(partial) << "no partial file appeared";
  EXPECT_TRUE(std::filesystem::exists(*partial));
  // The destination's name appears only for a complete download.
  EXPECT_FALSE(std::filesystem::exists(dl.destination));

  // The next start takes its own lock, then sweeps.
  ASSERT_TRUE(core::hold_temp_journal_lock());
  // Exactly one file was journaled and removed. The empty folder below shows that it was the
  // partial one.
  EXPECT_EQ(core::remove_stale_temps(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(HttpClient, SequentialRequestsRideOneKeptConnection) {
  RawPeer peer;
  auto client = core::http::Client::make();
  ASSERT_TRUE(client);
  for (int i = 0; i < 5; ++i) {
    auto r = client->send(post(peer.url()));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "ok");
  }
  // Five requests over a single connection: the client must read each answer to its end before it
  // can use the socket again.
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(peer.seen().size(), 5u);
}

TEST(HttpClient, AKeptConnectionThePeerClosedIsReplacedOnlyWhileNothingCameBack) {
  using Then = RawPeer::Then;
  struct Case {
    const char* name;
    std::vector<Then> plan;  // per request the peer reads; Answer after the end
    bool second_ok;
    int connections;
    std::size_t requests;
  };
  const Case cases[] = {
      // The usual idle time-out of a server: the next request needs a new connection.
      {"closed after its answer", {Then::AnswerAndClose}, true, 2, 2},
      // The close crossed the request: nothing came back, so it is sent again.
      {"closed with the request unanswered", {Then::Answer, Then::CloseUnanswered}, true, 2, 3},
      // Part of the answer came: the server may have acted on it, so no second send.
      {"closed halfway through the answer", {Then::Answer, Then::CloseMidAnswer}, false, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plan is copied into the peer's function. Requests are numbered over all connections, so
    // a request sent again takes the next entry: in the second case request 1 goes unanswered and
    // its repeat, request 2, is past the end and gets an answer.
    RawPeer peer([plan = c.plan](int n) { return n < static_cast<int>(plan.size()) ? plan[n] : Then::Answer; });
    auto client = core::http::Client::make();
    ASSERT_TRUE(client);
    auto first = client->send(post(peer.url()));
    ASSERT_TRUE(first) << first.error().message;
    auto second = client->send(post(peer.url()));
    EXPECT_EQ(second.has_value(), c.second_ok) << (second ? second->body : second.error().message);
    if (!second) {
      // Being cut off halfway is a transport failure, not a success with a short body.
      EXPECT_EQ(second.error().kind, ErrorKind::Transport);
    }
    EXPECT_EQ(peer.connections(), c.connections);
    auto seen = peer.seen();
    EXPECT_EQ(seen.size(), c.requests);
    // The client goes on normally after either outcome, on a kept connection.
    auto third = client->send(post(peer.url()));
    ASSERT_TRUE(third) << third.error().message;
    // Two in every case. The first two cases had already opened their second connection and reuse
    // it, while after the cut answer it is this third request that opens it.
    EXPECT_EQ(peer.connections(), 2);
  }
}

TEST(HttpClient, TwoOriginsNeverShareAConnection) {
  RawPeer peer;
  auto client = core::http::Client::make();
  ASSERT_TRUE(client);
  // One server, two names for it: still two origins.
  for (const char* host : {"127.0.0.1", "localhost", "127.0.0.1", "localhost"}) {
    auto r = client->send(post(peer.url(host)));
    ASSERT_TRUE(r) << host << ": " << r.error().message;
  }
  auto seen = peer.seen();
  ASSERT_EQ(seen.size(), 4u);
  // The hosts alternate, so two connections for four requests means that each origin's connection
  // was kept while the other was in use.
  EXPECT_EQ(peer.connections(), 2);
  // Compares every pair: two requests share a connection exactly when their Host headers are
  // equal.
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = 0; j < seen.size(); ++j)
      EXPECT_EQ(seen[i].connection == seen[j].connection, host_of(seen[i].head) == host_of(seen[j].head))
          << host_of(seen[i].head) << " and " << host_of(seen[j].head);
}

TEST(HttpClient, RequestsAtOnceEachGetAConnection) {
  RawPeer peer;
  // Neither is answered before both have arrived: one connection for both would wait forever.
  peer.hold_answers_until(2);
  auto client = core::http::Client::make();
  ASSERT_TRUE(client);
  auto one = std::async(std::launch::async, [&] { return client->send(post(peer.url())); });
  auto two = std::async(std::launch::async, [&] { return client->send(post(peer.url())); });
  auto a = one.get(), b = two.get();
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(peer.connections(), 2);
  // The peer has seen two requests by now, so these are answered at once and can ride either of
  // the kept connections.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->send(post(peer.url())));
  EXPECT_EQ(peer.connections(), 2) << "later requests connect again instead of riding the kept connections";
}

TEST(HttpClient, AHeaderWithAControlCharacterIsNeverSent) {
  RawPeer peer;
  auto client = core::http::Client::make();
  ASSERT_TRUE(client);
  struct Case {
    core::http::Header header;
    bool sent;
  };
  // The null byte needs an explicit length to get into the string. Names are held to a stricter
  // rule than values: a space is refused in a name, while a tab is allowed inside a value.
  const Case cases[] = {
      {{"Authorization", "Bearer gsk_secret\r\nX-Injected: 1"}, false},
      {{"Authorization", "Bearer gsk_secret\nX-Injected: 1"}, false},
      {{"Authorization", "Bearer gsk_secret\r"}, false},
      {{"X-Note", std::string("a\0b", 3)}, false},
      {{"X-Note", "a\x01b"}, false},
      {{"X-Note", "a\x7f"}, false},
      {{"X-Note\r\nX-Injected", "1"}, false},
      {{"X Note", "1"}, false},
      {{"X-Note", "a\tb"}, true},
      {{"X-Note", "Bearer gsk_fine"}, true},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.name + ": " + c.header.value);
    // Each header is tried both ways, since the free send() and the pooled client must apply the
    // same rule.
    for (bool pooled : {false, true}) {
      Request r = post(peer.url());
      r.headers.push_back(c.header);
      auto res = pooled ? client->send(r) : core::http::send(r);
      ASSERT_EQ(res.has_value(), c.sent) << (res ? res->body : res.error().message);
      if (c.sent) {
        ++sent;
        continue;
      }
      EXPECT_EQ(res.error().kind, ErrorKind::Refused);
      // Error messages can end up in logs or on screen, so the refusal must not repeat the
      // header's value.
      EXPECT_EQ(res.error().message.find("secret"), std::string::npos) << "the refusal quotes the value";
    }
  }
  auto seen = peer.seen();
  // Two allowed headers sent two ways make four requests. An equal count shows that none of the
  // refused ones reached the peer.
  ASSERT_EQ(seen.size(), sent);
  for (const auto& s : seen) EXPECT_EQ(s.head.find("X-Injected"), std::string::npos);
}

TEST(HttpClient, DestinationGuardResolvesOnceChecksAndPins) {
  TestPeer peer(TestPeer::Scheme::Http);
  std::string host_seen;
  peer.server().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    host_seen = req.get_header_value("Host");
    res.set_content("pinned", "text/plain");
  });
  peer.start();
  std::vector<std::string> lookups, asked;
  core::http::DestinationGuard guard;
  // A name no resolver knows: only the guard's answer can bring the request here.
  guard.resolve = [&](const std::string& host) {
    lookups.push_back(host);
    // The first address will be refused and the second is the peer's, so the client has to go on
    // past a refusal to get through.
    return std::vector<core::http::IpAddress>{*core::http::IpAddress::parse("10.9.9.9"),
                                              *core::http::IpAddress::parse("127.0.0.1")};
  };
  guard.allow = [&](const core::http::IpAddress& a, std::uint16_t) -> std::optional<std::string> {
    asked.push_back(a.to_string());
    if (a.to_string() == "10.9.9.9") return "not that one";
    return std::nullopt;
  };
  Request r = get("http://pinned.invalid:" + std::to_string(peer.port()) + "/");
  // The host is not a loopback name, so the stricter policy would refuse plain http before the
  // guard was asked.
  r.scheme_policy = core::http::SchemePolicy::HttpOrHttps;
  r.destination = guard;
  auto res = core::http::send(r);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->body, "pinned");
  // The connection goes to the chosen address, but the Host header still carries the name from the
  // URL.
  EXPECT_EQ(host_seen, "pinned.invalid:" + std::to_string(peer.port()));
  // One lookup only: the address that was checked is the one connected to, and a second lookup
  // might have given a different answer.
  EXPECT_EQ(lookups, (std::vector<std::string>{"pinned.invalid"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"10.9.9.9", "127.0.0.1"}));

  // Every address refused: nothing connects, and the guard's text is the error.
  r.destination->allow = [](const core::http::IpAddress&, std::uint16_t) -> std::optional<std::string> { return "no"; };
  // Cleared so that it is still empty at the end only if the handler did not run again.
  host_seen.clear();
  auto refused = core::http::send(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Refused);
  EXPECT_EQ(refused.error().message, "no");
  EXPECT_TRUE(host_seen.empty());
}

TEST(HttpClient, ErrorBodiesSkippedAndTheBodyPhaseTold) {
  TestPeer peer(TestPeer::Scheme::Http);
  peer.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 410;
    res.set_content(std::string(100000, 'x'), "text/html");
  });
  std::atomic<bool> release{false};
  peer.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("x", 1);
      // The first byte goes out at once, then the body stalls for up to 100 × 50 ms, 5 seconds, or
      // until the test sets release.
      for (int i = 0; i < 100 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sink.done();
      return true;
    });
  });
  peer.start();
  Request gone = get(peer.base_url() + "/gone");
  gone.skip_error_bodies = true;
  // The error page is far over this cap, so without skipping its body the request would fail as
  // TooLarge. With it, the 410 comes back with an empty body.
  gone.max_body_bytes = 10;
  auto g = core::http::send(gone);
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_EQ(g->status, 410);
  EXPECT_TRUE(g->body.empty());

  Request stall = get(peer.base_url() + "/stall");
  stall.timeout = std::chrono::milliseconds(2000);
  // Both limits are well below the 5-second stall. The headers and one byte have arrived by then,
  // so the time-out must be marked as falling in the body.
  stall.body_timeout = std::chrono::milliseconds(500);
  auto s = core::http::send(stall);
  // Set before the checks, so that the handler can finish and the peer shut down promptly even if
  // an ASSERT returns early.
  release = true;
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, ErrorKind::Timeout);
  EXPECT_TRUE(s.error().in_body);
}

}  // namespace
}  // namespace lumanto
