#pragma once
// The one HTTP client of the host, over libcurl. Redirects are followed by our
// own loop so that every hop is checked against the caller's policy: https
// only, plain http only to the loopback host. Bodies have a size cap, requests
// a total and a connect limit, and every transfer can be cancelled.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumanto::core::http {

struct Header {
  std::string name;
  std::string value;
};

enum class SchemePolicy {
  // https anywhere; plain http only to 127.0.0.1, [::1] or localhost.
  HttpsOrLoopback,
  // http and https anywhere (pages the web tools fetch).
  HttpOrHttps,
};

// Besides the scheme policy, every redirect obeys two rules: plain http (to
// loopback) is followed only when the request itself began on plain http to
// loopback and no https hop came between; and a 307/308 that would carry the
// request body to another origin is not followed (the 3xx answer is returned).
struct RedirectPolicy {
  // Hops followed; one more is the "too many redirects" error. 0: the 3xx
  // answer is returned as it is.
  int max_redirects = 10;
  // A redirect to another origin is answered as it is instead of followed:
  // requests that carry a key or a body meant for one service only.
  bool same_origin_only = false;
};

// One numeric address of a host.
struct IpAddress {
  bool v6 = false;
  // The first 4 bytes for IPv4.
  std::array<std::uint8_t, 16> bytes{};
  // "93.184.216.34", "2001:db8::1" (no brackets).
  std::string to_string() const;
  // A numeric form as above, or nothing.
  static std::optional<IpAddress> parse(std::string_view numeric);
  bool operator==(const IpAddress&) const = default;
};

// The addresses the system resolver gives for a host name (none on failure).
std::vector<IpAddress> resolve_host(const std::string& host);

// Where the hops of a request may connect. Each hop's host is resolved once,
// here (a numeric host stands for itself); `allow` is asked about the address
// before anything connects, and the connection then goes to exactly that
// address: no second lookup, no proxy, no other address of the name.
struct DestinationGuard {
  // The addresses of a host name; empty: the system resolver.
  std::function<std::vector<IpAddress>(const std::string& host)> resolve;
  // Nothing to connect, or the refusal text (ErrorKind::Refused).
  std::function<std::optional<std::string>(const IpAddress& address, std::uint16_t port)> allow;
};

struct Request {
  std::string method = "GET";
  std::string url;
  // A name or value holding a control character (CR, LF, NUL, ...; a tab
  // only inside a value is fine) refuses the request: it could end the
  // header and start another.
  std::vector<Header> headers;
  // Header names whose values never reach a log or diagnostic output, and that
  // are dropped when a redirect leaves the origin.
  std::vector<std::string> sensitive_headers;
  std::optional<std::string> body;
  // Whole request including redirects; zero means no limit. With a body
  // timeout, only up to the end of the final answer's headers.
  std::chrono::milliseconds timeout{0};
  // From the end of the final answer's headers to the end of its body.
  std::chrono::milliseconds body_timeout{0};
  std::chrono::milliseconds connect_timeout{0};
  // Larger bodies fail with ErrorKind::TooLarge.
  std::size_t max_body_bytes = 32 * 1024 * 1024;
  // A final answer of status 400 or more ends once its headers are in: the
  // response has its status and no body.
  bool skip_error_bodies = false;
  SchemePolicy scheme_policy = SchemePolicy::HttpsOrLoopback;
  RedirectPolicy redirects;
  // Trust anchors: this file, else the bundle named by SSL_CERT_FILE, else
  // the system store.
  std::optional<std::filesystem::path> ca_file;
  // Polled during the transfer; true ends it with ErrorKind::Cancelled.
  std::function<bool()> cancelled;
  // Asked about every URL (the first and each redirect target) before it is
  // fetched; a text refuses the hop with ErrorKind::Refused and that text.
  std::function<std::optional<std::string>(std::string_view url)> check_hop;
  // The next hop of a redirect from `url` with this Location value, or
  // nothing to answer the 3xx as it is; unset, the Location is joined by
  // curl's rules.
  std::function<std::optional<std::string>(std::string_view url, std::string_view location)> redirect_target;
  // Checked and pinned addresses for every hop; unset, curl resolves.
  std::optional<DestinationGuard> destination;
};

struct Response {
  long status = 0;
  // Of the last hop, in arrival order.
  std::vector<Header> headers;
  std::string body;
  std::string final_url;
  // The first header of that name (ASCII case ignored), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

enum class ErrorKind {
  Transport,  // connection, TLS, protocol
  Timeout,
  TooLarge,
  TooManyRedirects,
  Refused,  // the URL breaks the scheme policy or can't be read
  Cancelled,
  Io,  // the download's file
};

struct Error {
  ErrorKind kind = ErrorKind::Transport;
  std::string message;
  // The final answer's headers had arrived: the failure is in reading its body.
  bool in_body = false;
  // The final answer's status when it was outside 200..299 (download_to_file).
  long status = 0;
};

template <class T>
using HttpResult = std::expected<T, Error>;

HttpResult<Response> send(const Request& request);

// Keeps connections open between requests: a later request to the same
// origin (scheme, host, port) rides a connection an earlier one left open,
// and never one to another origin. Safe to share between threads: a
// connection serves one request at a time, and requests running at once get
// connections of their own. A kept connection that the peer has closed is
// replaced by a fresh one; a request that found it closed is sent again on
// the fresh one only when no byte of the answer had arrived.
class Client {
 public:
  static HttpResult<Client> make();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();
  HttpResult<Response> send(const Request& request);

 private:
  struct Pool;
  explicit Client(std::unique_ptr<Pool> pool);
  std::unique_ptr<Pool> pool_;
};

struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

struct DownloadRequest {
  Request request;
  // Written to a temporary file beside it and renamed into place on success;
  // a failed download leaves no file behind and an older file untouched. The
  // temporary file is journaled (core/temp_journal.h): the start-up sweep
  // removes one that a killed run left.
  std::filesystem::path destination;
  std::function<void(const DownloadProgress&)> on_progress;
  // Hash the body as it is written (no second read of the file).
  bool sha256 = false;
};

struct DownloadResult {
  long status = 0;
  std::uint64_t bytes = 0;
  std::string final_url;
  std::vector<Header> headers;
  // Lower-case hex SHA-256 of the bytes written, when asked for.
  std::optional<std::string> sha256;
};

// A status outside 200..299 is an error of kind Transport with "HTTP <status>".
HttpResult<DownloadResult> download_to_file(const DownloadRequest& request);

// True when the URL is http(s) with host 127.0.0.1, [::1] or localhost.
bool is_loopback_url(std::string_view url);
// The policy check applied to every hop; the error text when it fails.
std::optional<std::string> check_scheme(std::string_view url, SchemePolicy policy);

// The standard reason phrase of a status ("Not Found"), or "" for one without.
std::string_view http_reason_phrase(long status);

}  // namespace lumanto::core::http
