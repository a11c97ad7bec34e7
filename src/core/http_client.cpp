/*
 * Sends HTTP requests over libcurl, into memory or into a file, and follows redirects in its own
 * loop. perform checks the headers once, then checks each URL and calls run_hop for a single
 * exchange. The curl callbacks share one Transfer per hop: they collect the answer there and leave
 * a flag when they abort, from which run_hop picks the error. Client lends run_hop a pooled handle
 * so that connections outlive a request; without one, each hop makes and destroys its own.
 * download_to_file adds the temporary file, the optional digest and the final rename.
 */
#include "core/http_client.h"

#include "core/sha256.h"
#include "core/temp_journal.h"
#include "core/text.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace lumanto::core::http {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void global_init() {
  // Both perform and Client::make come through here before touching a handle, and call_once makes
  // a first use from several threads at once run the initialisation a single time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

// Lets curl's own URL parser split the text, so the checks made here read a URL the same way as
// the transfer that follows. Nothing comes back when the URL can't be parsed.
std::optional<UrlParts> parse_url(std::string_view url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<UrlParts> out;
  // Unknown schemes are let through the parser so that check_scheme can refuse them by name
  // instead of calling the URL invalid.
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    UrlParts parts;
    // A part the URL lacks leaves its field empty. The string belongs to curl, so it is copied
    // before curl_free.
    auto get = [&](CURLUPart part, std::string& into, unsigned flags) {
      char* v = nullptr;
      if (curl_url_get(u, part, &v, flags) == CURLUE_OK && v != nullptr) into = v;
      curl_free(v);
    };
    get(CURLUPART_SCHEME, parts.scheme, 0);
    get(CURLUPART_HOST, parts.host, 0);
    get(CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT);
    // With the default-port flag above, an https URL without a port gets "443", so it has the same
    // origin as one that spells the port out.
    out = std::move(parts);
  }
  curl_url_cleanup(u);
  return out;
}

// Exact matches only: another 127.x address is not loopback here. An IPv6 host arrives from
// parse_url with its brackets on, hence "[::1]".
bool loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || iequals_ascii(host, "localhost");
}

// Builds the key used to compare redirect targets and to file pooled handles. HTTPS with host
// API.local and no port gives scheme https, host api.local, port 443. An unreadable URL gives the
// empty string.
std::string origin_of(std::string_view url) {
  auto p = parse_url(url);
  if (!p) return {};
  std::string scheme = p->scheme, host = p->host;
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
  std::transform(host.begin(), host.end(), host.begin(), ::tolower);
  return scheme + "://" + host + ":" + p->port;
}

bool control_char(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Nothing when every header can go on the wire as it is; the refusal text
// otherwise, naming the header but never quoting its value (it may be a key).
std::optional<std::string> check_headers(const std::vector<Header>& headers) {
  for (const Header& h : headers) {
    // A colon or space would end the name early on the wire, and a control character could break
    // the line. A tab counts as a control character here, though it is allowed inside a value.
    const bool bad_name = h.name.empty() || std::any_of(h.name.begin(), h.name.end(), [](char c) {
                            return control_char(static_cast<unsigned char>(c)) || c == ':' || c == ' ';
                          });
    if (bad_name) return std::string("refusing a request header whose name is not a token");
    if (std::any_of(h.value.begin(), h.value.end(), [](char c) {
          return c != '\t' && control_char(static_cast<unsigned char>(c));
        }))
      return fmt::format("refusing the request header {}: its value holds a control character", h.name);
  }
  return std::nullopt;
}

// Only these five lead to another hop. Others such as 300 or 304 go back to the caller as ordinary
// answers.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One hop's receiving state, shared by the memory and the file form.
struct Transfer {
  // Borrowed from run_hop, which clears it before the Transfer leaves the hop. on_body uses it to
  // ask for the content length.
  CURL* curl = nullptr;
  const Request* request = nullptr;
  bool want_body_in_file = false;
  // Borrowed from download_to_file, which opens and closes it; -1 when the body stays in memory.
  int fd = -1;
  const std::function<void(const DownloadProgress&)>* on_progress = nullptr;
  // Fed every byte written to the file, when the caller wants the digest.
  Sha256* digest = nullptr;

  long status = 0;
  bool headers_done = false;
  std::vector<Header> headers;
  std::string body;
  // Counts only bytes that went into the file. The size cap, the progress report and
  // DownloadResult::bytes all rest on it.
  std::uint64_t written = 0;
  // A callback can only tell curl to stop, which curl reports as a general failure. This and the
  // other flags carry the real cause to run_hop.
  bool too_large = false;
  bool file_error = false;
  std::string file_error_text;
  // The headers of an answer that is no redirect are in: its body is read now.
  bool final_headers = false;
  // Start of the body_timeout clock; meaningful only once final_headers is set.
  Clock::time_point final_headers_at;
  // Set only when the request has both a total and a body timeout; otherwise curl's own limit does
  // the work.
  std::optional<Clock::time_point> response_deadline;
  bool response_timed_out = false;
  bool body_timed_out = false;
  bool skipped_body = false;
  // The only addresses this hop may connect to (when pinned).
  std::vector<IpAddress> pinned;
  bool pin_violated = false;

  bool status_is_success() const { return status >= 200 && status <= 299; }
};

// Curl calls this once for each header line, status lines and the closing blank line included. It
// keeps the headers of the latest response only. Returning anything but the full byte count would
// abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after 1xx or on a new hop): start afresh.
    t->headers.clear();
    t->headers_done = false;
    auto sp = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
    // on_body needs this status while the transfer is still running. A line without a space gives
    // 0.
    t->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    t->headers_done = true;
    // Interim 1xx answers and redirects don't start the body clock, so the response deadline goes
    // on running through them.
    if (!is_redirect(t->status) && t->status >= 200) {
      t->final_headers = true;
      t->final_headers_at = Clock::now();
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return size * count;
}

// Chooses where a chunk goes: dropped for a skipped error body, to the file for a 2xx answer of a
// download, otherwise to memory. Returning n accepts the chunk; returning 0 makes curl stop with a
// write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->request->skip_error_bodies && t->status >= 400) {
    // Marks the abort as intended; run_hop then turns the write error back into success.
    t->skipped_body = true;
    return 0;
  }
  if (t->want_body_in_file && t->status_is_success()) {
    // Checked before writing, so the file never grows past the cap. With a cap of 100 and 90 bytes
    // written, a chunk of 20 is refused whole. A cap of 0 means no limit.
    if (t->request->max_body_bytes != 0 && t->written + n > t->request->max_body_bytes) {
      t->too_large = true;
      return 0;
    }
    std::size_t done = 0;
    // write may take only part of the chunk or be interrupted by a signal, so it is repeated until
    // all n bytes are in the file.
    while (done < n) {
      ssize_t w = ::write(t->fd, data + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        t->file_error = true;
        t->file_error_text = errno_text(errno);
        return 0;
      }
      done += static_cast<std::size_t>(w);
    }
    // Updated only after the whole chunk is written, so digest and file cover the same bytes.
    if (t->digest != nullptr) t->digest->update(data, n);
    t->written += n;
    if (t->on_progress != nullptr && *t->on_progress) {
      // Curl reports -1 when the length is unknown, and the caller then gets no total.
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      DownloadProgress p{t->written, length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt};
      (*t->on_progress)(p);
    }
    return n;
  }
  // Error pages of a download stay small; ordinary bodies obey the cap.
  std::size_t cap = t->want_body_in_file ? 64 * 1024 : t->request->max_body_bytes;
  // A chunk that would pass the cap is not stored. For a download the transfer still goes on, so
  // that the HTTP status reaches the caller instead of a size error.
  if (cap != 0 && t->body.size() + n > cap) {
    if (t->want_body_in_file) return n;  // the rest of an error page is not needed
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// Curl calls this regularly, also while no data arrives, so a silent peer can still be timed out
// or cancelled. A non-zero return aborts the transfer.
int on_progress_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->body_timeout.count() > 0) {
    const auto now = Clock::now();
    // Before the final headers the total deadline counts; after them only body_timeout does. With
    // a timeout of 5 s and a body timeout of 30 s, headers arriving after 4 s leave the body until
    // second 34.
    if (!t->final_headers && t->response_deadline && now >= *t->response_deadline) {
      t->response_timed_out = true;
      return 1;
    }
    if (t->final_headers && now >= t->final_headers_at + t->request->body_timeout) {
      t->body_timed_out = true;
      return 1;
    }
  }
  return (t->request->cancelled && t->request->cancelled()) ? 1 : 0;
}

// The family must agree with v6 before any bytes are compared, so an IPv4 address never matches an
// IPv6 socket address that merely embeds it. Both sides hold the address in network byte order.
bool same_address(const sockaddr* sa, const IpAddress& a) {
  if (sa->sa_family == AF_INET && !a.v6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, a.bytes.data(), 4) == 0;
  if (sa->sa_family == AF_INET6 && a.v6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, a.bytes.data(), 16) == 0;
  return false;
}

// Every socket curl opens for a pinned hop must go to the pinned address.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  const bool checked = std::any_of(t->pinned.begin(), t->pinned.end(),
                                   [&](const IpAddress& a) { return same_address(&address->addr, a); });
  // Returning the bad socket stops the connection before anything is sent, and pin_violated makes
  // run_hop report Refused instead of a plain connection failure.
  if (purpose != CURLSOCKTYPE_IPCXN || !checked) {
    t->pin_violated = true;
    return CURL_SOCKET_BAD;
  }
  // Close-on-exec keeps the connection from leaking into programs this process starts.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Asks for both address families and keeps the resolver's order. Repeated addresses are dropped,
// and a failed lookup gives an empty list.
std::vector<IpAddress> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<IpAddress> out;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    IpAddress a;
    if (ai->ai_family == AF_INET) {
      std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
    } else if (ai->ai_family == AF_INET6) {
      a.v6 = true;
      std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  ::freeaddrinfo(list);
  return out;
}

// What one exchange leaves for the loop in perform; an empty redirect_url means there is nowhere
// to go next.
struct HopOutcome {
  Transfer transfer;
  std::string redirect_url;
};

// Performs one exchange without following redirects. The order matters: time left, then address
// checks, then the handle, so a refused hop never connects. An HTTP error status is still a
// success here; only a failed transfer gives an Error.
HttpResult<HopOutcome> run_hop(const Request& req, const std::string& url, const std::string& method,
                               const std::optional<std::string>& body, const std::vector<Header>& headers,
                               std::optional<Clock::time_point> deadline, bool to_file, int fd,
                               const std::function<void(const DownloadProgress&)>* progress, Sha256* digest,
                               CURL* reuse) {
  std::optional<long long> left_ms;
  if (deadline) {
    // The deadline is shared by all hops: with a 10 s timeout and 4 s spent on the first hop, the
    // second starts with 6000 ms.
    left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (*left_ms <= 0) return std::unexpected(Error{ErrorKind::Timeout, "operation timed out"});
  }
  // The addresses this hop may connect to, resolved and checked before any connection.
  std::vector<IpAddress> pinned;
  std::string pinned_host;
  std::string pinned_port;
  if (req.destination) {
    auto parts = parse_url(url);
    if (!parts || parts->host.empty()) return std::unexpected(Error{ErrorKind::Refused, "invalid URL: " + url});
    std::string host = parts->host;
    // IpAddress::parse wants a bare address, so the brackets of an IPv6 host come off first.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int port = std::atoi(parts->port.c_str());
    if (port <= 0 || port > 65535) return std::unexpected(Error{ErrorKind::Refused, "invalid port in " + url});
    std::vector<IpAddress> addresses;
    // A numeric host needs no lookup. pinned_host then stays empty, and no resolve entry is made
    // for curl further down.
    if (auto numeric = IpAddress::parse(host)) {
      addresses.push_back(*numeric);
    } else {
      addresses = req.destination->resolve ? req.destination->resolve(host) : system_resolve(host);
      pinned_host = host;
    }
    if (addresses.empty())
      return std::unexpected(Error{ErrorKind::Transport, "Could not resolve host: " + host});
    std::optional<std::string> refusal;
    // Refused addresses are dropped and the rest pinned, so a host with one refused and one
    // allowed address can still be reached through the allowed one. Without an allow function
    // every address passes.
    for (const IpAddress& a : addresses) {
      auto why = req.destination->allow ? req.destination->allow(a, static_cast<std::uint16_t>(port)) : std::nullopt;
      if (!why)
        pinned.push_back(a);
      else if (!refusal)
        refusal = std::move(why);
    }
    // The list was not empty, so no pinned address means that each was refused and refusal holds
    // the first reason.
    if (pinned.empty()) return std::unexpected(Error{ErrorKind::Refused, *refusal});
    pinned_port = parts->port;
  }
  // A reused handle keeps its connection cache across a reset.
  CURL* curl = reuse != nullptr ? reuse : curl_easy_init();
  if (curl == nullptr) return std::unexpected(Error{ErrorKind::Transport, "failed to create the HTTP handle"});
  if (reuse != nullptr) curl_easy_reset(curl);
  HopOutcome out;
  Transfer& t = out.transfer;
  t.curl = curl;
  t.request = &req;
  t.want_body_in_file = to_file;
  t.fd = fd;
  t.on_progress = progress;
  t.digest = digest;
  t.pinned = pinned;
  if (req.body_timeout.count() > 0) t.response_deadline = deadline;

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects must come back to perform, or curl would go on to a URL that was never checked.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // A proxy set in the environment would otherwise get requests meant for this machine.
  if (is_loopback_url(url)) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_slist* resolve_list = nullptr;
  if (req.destination) {
    // A proxy would be the peer instead of the checked address.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
    // Gives curl the checked addresses in place of its own lookup. For name H, port 443, an IPv4
    // address A and an IPv6 address B the entry reads H:443:A,[B]. on_open_socket still checks
    // each socket against the same list.
    if (!pinned_host.empty()) {
      std::string entry = pinned_host + ":" + pinned_port + ":";
      for (std::size_t i = 0; i < pinned.size(); ++i) {
        if (i > 0) entry += ",";
        entry += pinned[i].v6 ? "[" + pinned[i].to_string() + "]" : pinned[i].to_string();
      }
      resolve_list = curl_slist_append(nullptr, entry.c_str());
      curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve_list);
    }
  }

  std::optional<fs::path> ca = req.ca_file;
  // As OpenSSL's own programs do: a bundle named in the environment replaces
  // the system store (a private CA; the tests' loopback peers).
  if (!ca) {
    if (const char* env = std::getenv("SSL_CERT_FILE"); env != nullptr && *env != '\0') ca = fs::path(env);
  }
  std::string ca_text = ca ? ca->string() : std::string();
  if (ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_text.c_str());

  // With a body time-out the response deadline is kept by the progress
  // callback; curl's own limit is only the outer bound of both.
  if (left_ms)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(*left_ms + req.body_timeout.count()));
  if (req.connect_timeout.count() > 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));

  if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // A body rides only on methods that carry one; setting it would turn a GET into a POST.
  if (body && method != "GET" && method != "HEAD") {
    // The explicit size lets a body hold NUL bytes. Curl keeps only the pointer, so the body must
    // live until the transfer ends; perform holds it across the call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
  } else if (method == "POST") {
    // A POST without a body needs an explicit empty one, or curl would try to read the data from
    // its read callback.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }

  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
  // curl adds "Expect: 100-continue" to larger bodies; the peers don't need it.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress_tick);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  CURLcode code = curl_easy_perform(curl);
  HttpResult<HopOutcome> result;
  // The abort came from on_body skipping an error page, so the status and headers already
  // collected are a complete answer.
  if (code == CURLE_WRITE_ERROR && t.skipped_body) code = CURLE_OK;
  if (code == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
      out.redirect_url = location;
    t.curl = nullptr;
    result = std::move(out);
  } else {
    std::string text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    // The flags are looked at before curl's code, which can't tell the causes apart: a body over
    // the cap and a failed file write are both CURLE_WRITE_ERROR, and the tick's own timeouts look
    // like a cancellation.
    if (t.response_timed_out)
      result = std::unexpected(Error{ErrorKind::Timeout,
                                     fmt::format("no response within {} ms", req.timeout.count())});
    else if (t.body_timed_out)
      result = std::unexpected(Error{ErrorKind::Timeout,
                                     fmt::format("body not read within {} ms", req.body_timeout.count()), true});
    else if (t.pin_violated)
      result = std::unexpected(Error{ErrorKind::Refused, "refusing a connection to an address that was not checked"});
    else if (t.too_large)
      result = std::unexpected(Error{ErrorKind::TooLarge,
                                     fmt::format("response body larger than {} bytes", req.max_body_bytes)});
    else if (t.file_error)
      result = std::unexpected(Error{ErrorKind::Io, t.file_error_text});
    else if (code == CURLE_ABORTED_BY_CALLBACK)
      result = std::unexpected(Error{ErrorKind::Cancelled, "cancelled"});
    else if (code == CURLE_OPERATION_TIMEDOUT)
      result = std::unexpected(Error{ErrorKind::Timeout, text});
    else
      result = std::unexpected(Error{ErrorKind::Transport, text});
    // Anything that fails after the final headers counts as a body failure, except a refusal.
    if (!result && t.final_headers && result.error().kind != ErrorKind::Refused) result.error().in_body = true;
  }
  if (reuse == nullptr) {
    curl_easy_cleanup(curl);
  } else {
    // A kept handle must not point at this call's buffers while it waits for
    // the next one; its connections stay.
    curl_easy_reset(curl);
  }
  // Curl holds these lists by pointer, so they are freed only after the handle was destroyed or
  // reset.
  curl_slist_free_all(list);
  curl_slist_free_all(resolve_list);
  return result;
}

// The redirect loop shared by send and download_to_file.
HttpResult<Transfer> perform(const Request& req, bool to_file, int fd,
                             const std::function<void(const DownloadProgress&)>* progress, Sha256* digest,
                             std::string& final_url, CURL* reuse = nullptr) {
  // Runs hops until an answer is no redirect, may not be followed, or an error ends the chain. A
  // redirect that is not followed is a success carrying the 3xx answer. final_url is set only on
  // success.
  global_init();
  if (auto why = check_headers(req.headers)) return std::unexpected(Error{ErrorKind::Refused, *why});
  std::optional<Clock::time_point> deadline;
  if (req.timeout.count() > 0) deadline = Clock::now() + req.timeout;

  // Working copies, since redirects change the target, method, body and headers while req stays as
  // the caller gave it.
  std::string url = req.url;
  std::string method = req.method;
  std::optional<std::string> body = req.body;
  std::vector<Header> headers = req.headers;
  const std::string first_origin = origin_of(url);

  // Plain http after a redirect only continues a chain that began on plain
  // http to loopback (a local peer); an https chain never drops to it.
  const bool base_plain_loopback = is_loopback_url(url) && iequals_ascii(url.substr(0, 5), "http:");
  bool https_seen = false;

  for (int hop = 0;; ++hop) {
    if (auto why = check_scheme(url, req.scheme_policy)) return std::unexpected(Error{ErrorKind::Refused, *why});
    // Five characters are enough: an https URL has "https" there, without the colon.
    const bool plain = iequals_ascii(url.substr(0, 5), "http:");
    if (hop > 0 && plain && req.scheme_policy == SchemePolicy::HttpsOrLoopback &&
        (https_seen || !base_plain_loopback))
      return std::unexpected(Error{ErrorKind::Refused, "refusing plain HTTP after a redirect to " + url});
    if (!plain) https_seen = true;
    if (req.check_hop) {
      if (auto why = req.check_hop(url)) return std::unexpected(Error{ErrorKind::Refused, *why});
    }
    if (to_file && fd >= 0) {
      // A redirect answer's body never reaches the file, but start clean anyway.
      if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return std::unexpected(Error{ErrorKind::Io, errno_text(errno)});
      if (digest != nullptr) digest->reset();
    }
    auto outcome = run_hop(req, url, method, body, headers, deadline, to_file, fd, progress, digest, reuse);
    if (!outcome) return std::unexpected(outcome.error());
    Transfer& t = outcome->transfer;
    // The caller's function takes the place of curl's joined URL. It gets the raw value of the
    // first Location header, and returning nothing clears the target, so the 3xx is handed back.
    if (req.redirect_target) {
      std::optional<std::string> location;
      for (const Header& h : t.headers)
        if (iequals_ascii(h.name, "Location")) {
          location = h.value;
          break;
        }
      outcome->redirect_url.clear();
      if (location && is_redirect(t.status) && req.redirects.max_redirects > 0)
        outcome->redirect_url = req.redirect_target(url, *location).value_or("");
    }
    if (!is_redirect(t.status) || req.redirects.max_redirects <= 0 || outcome->redirect_url.empty()) {
      final_url = url;
      return std::move(t);
    }
    // The first request is hop 0. With max_redirects 2, hops 0, 1 and 2 are sent, and a redirect
    // in the answer to hop 2 is the error.
    if (hop >= req.redirects.max_redirects)
      return std::unexpected(Error{ErrorKind::TooManyRedirects,
                                   fmt::format("Maximum ({}) redirects followed", req.redirects.max_redirects)});
    std::string next = outcome->redirect_url;
    // 307 and 308 repeat the request with its body: never to another origin
    // (a sign-in body would go to whoever the first server names).
    if ((req.redirects.same_origin_only && origin_of(next) != first_origin) ||
        ((t.status == 307 || t.status == 308) && body && origin_of(next) != origin_of(url))) {
      final_url = url;
      return std::move(t);
    }
    // 303 always, and 301/302 after a POST, continue as GET without a body.
    if (t.status == 303 || ((t.status == 301 || t.status == 302) && method == "POST")) {
      // HEAD stays HEAD, since turning it into GET would fetch a body nobody asked for. The
      // headers describing the dropped body go with it.
      if (method != "HEAD") method = "GET";
      body.reset();
      std::erase_if(headers, [](const Header& h) {
        return iequals_ascii(h.name, "Content-Type") || iequals_ascii(h.name, "Content-Length");
      });
    }
    // Compared with the first origin, not the previous one. Headers dropped here stay dropped for
    // the rest of the chain, even if a later hop returns to the first origin.
    if (origin_of(next) != first_origin) {
      std::erase_if(headers, [&](const Header& h) {
        if (iequals_ascii(h.name, "Authorization") || iequals_ascii(h.name, "Cookie")) return true;
        return std::any_of(req.sensitive_headers.begin(), req.sensitive_headers.end(),
                           [&](const std::string& s) { return iequals_ascii(s, h.name); });
      });
    }
    url = std::move(next);
  }
}

}  // namespace

std::vector<IpAddress> resolve_host(const std::string& host) { return system_resolve(host); }

std::string IpAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {0};
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

// Tries IPv4 first, then IPv6. The copy into a string supplies the terminating NUL that inet_pton
// needs. Names and bracketed forms give nothing.
std::optional<IpAddress> IpAddress::parse(std::string_view numeric) {
  std::string text(numeric);
  IpAddress a;
  if (::inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) return a;
  a.v6 = true;
  if (::inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1) return a;
  return std::nullopt;
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals_ascii(h.name, name)) return h.value;
  return std::nullopt;
}

// Judges the parsed host, so "localhost" in a path or user name doesn't count.
bool is_loopback_url(std::string_view url) {
  auto p = parse_url(url);
  if (!p) return false;
  if (!iequals_ascii(p->scheme, "http") && !iequals_ascii(p->scheme, "https")) return false;
  return loopback_host(p->host);
}

// Nothing means the URL is allowed. perform asks again on each hop, so a redirect can't reach a
// scheme that the first URL would have been refused for.
std::optional<std::string> check_scheme(std::string_view url, SchemePolicy policy) {
  auto p = parse_url(url);
  if (!p) return fmt::format("invalid URL: {}", url);
  bool https = iequals_ascii(p->scheme, "https");
  bool http = iequals_ascii(p->scheme, "http");
  if (!https && !http) return fmt::format("unsupported URL scheme: {}", p->scheme);
  if (http && policy == SchemePolicy::HttpsOrLoopback && !loopback_host(p->host))
    return fmt::format("refusing plain HTTP to {}", p->host);
  return std::nullopt;
}

namespace {
// Runs the shared loop in memory form: no file, progress or digest. The handle may be null, and
// stays the caller's otherwise.
HttpResult<Response> send_on(const Request& request, CURL* reuse) {
  std::string final_url;
  auto t = perform(request, false, -1, nullptr, nullptr, final_url, reuse);
  if (!t) return std::unexpected(t.error());
  Response r;
  r.status = t->status;
  r.headers = std::move(t->headers);
  r.body = std::move(t->body);
  r.final_url = std::move(final_url);
  return r;
}
}  // namespace

HttpResult<Response> send(const Request& request) { return send_on(request, nullptr); }

// Idle handles, each with the connection its last request left open, filed
// under the origin they last served. A handle is out of the pool while a
// request uses it, so no two requests ever share one.
struct Client::Pool {
  struct Idle {
    CURL* handle;
    Clock::time_point since;
  };
  // Guards idle. Handles are created and destroyed outside the lock, so closing a slow connection
  // doesn't hold up other threads.
  std::mutex mutex;
  std::map<std::string, std::vector<Idle>, std::less<>> idle;

  // A peer keeps an idle connection for seconds to minutes; one kept longer
  // is almost surely closed, and its handle only holds memory.
  static constexpr auto kIdleLimit = std::chrono::seconds(90);
  // Enough for the calls one origin gets at once; more idle ones are closed.
  static constexpr std::size_t kIdlePerOrigin = 8;

  ~Pool() {
    for (auto& [origin, list] : idle)
      for (Idle& i : list) curl_easy_cleanup(i.handle);
  }

  // Takes the most recently returned handle, the one most likely to be still connected. Handles
  // are appended in time order, so when the last is too old all before it are too, and the loop
  // empties the list. Idle times of 120 s, 95 s and 10 s give the 10 s handle and leave the others
  // in place. The caller owns the result, which is null only if curl can't make a new handle.
  CURL* take(const std::string& origin) {
    std::vector<CURL*> stale;
    CURL* found = nullptr;
    {
      std::lock_guard lock(mutex);
      auto it = idle.find(origin);
      if (it != idle.end()) {
        auto& list = it->second;
        const auto now = Clock::now();
        while (!list.empty()) {
          Idle last = list.back();
          list.pop_back();
          if (now - last.since < kIdleLimit) {
            found = last.handle;
            break;
          }
          stale.push_back(last.handle);
        }
      }
    }
    for (CURL* h : stale) curl_easy_cleanup(h);
    return found != nullptr ? found : curl_easy_init();
  }

  // Takes ownership of the handle and starts its idle time now. If the origin already has eight
  // waiting, this one is closed instead, together with its connection.
  void give_back(const std::string& origin, CURL* handle) {
    {
      std::lock_guard lock(mutex);
      auto& list = idle[origin];
      if (list.size() < kIdlePerOrigin) {
        list.push_back({handle, Clock::now()});
        return;
      }
    }
    curl_easy_cleanup(handle);
  }
};

HttpResult<Client> Client::make() {
  global_init();
  return Client(std::make_unique<Pool>());
}

Client::Client(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
// The moves and the destructor are defaulted here rather than in the header because unique_ptr
// needs the complete Pool type to delete it.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

HttpResult<Response> Client::send(const Request& request) {
  // A moved-from Client has no pool, so using one gives an error instead of a null access.
  if (!pool_) return std::unexpected(Error{ErrorKind::Transport, "HTTP client already moved"});
  // Filed by the origin asked for; a redirect to elsewhere leaves the handle
  // with another connection too, which curl only ever uses for that origin.
  const std::string origin = origin_of(request.url);
  CURL* handle = pool_->take(origin);
  if (handle == nullptr) return std::unexpected(Error{ErrorKind::Transport, "failed to create the HTTP handle"});
  auto result = send_on(request, handle);
  // Returned after failures too: run_hop resets the handle after each transfer, so nothing of this
  // request stays set on it.
  pool_->give_back(origin, handle);
  return result;
}

// Downloads into a temporary file beside the destination and renames it at the end, so readers of
// the destination see the old file or the complete new one. Each failure path closes the
// descriptor and discards the temporary file.
HttpResult<DownloadResult> download_to_file(const DownloadRequest& dl) {
  auto io_error = [](int err) { return std::unexpected(Error{ErrorKind::Io, errno_text(err)}); };
  auto temp = create_temp_sibling(dl.destination, 0600);
  if (!temp) return std::unexpected(Error{ErrorKind::Io, temp.error().text()});
  const int fd = temp->fd;

  std::string final_url;
  std::optional<Sha256> digest;
  if (dl.sha256) digest.emplace();
  auto t = perform(dl.request, true, fd, &dl.on_progress, digest ? &*digest : nullptr, final_url);
  auto discard = [&] {
    ::close(fd);
    discard_temp(temp->path);
  };
  if (!t) {
    discard();
    return std::unexpected(t.error());
  }
  // A redirect that was not followed ends here as well, with its 3xx in Error::status.
  if (!t->status_is_success()) {
    discard();
    return std::unexpected(Error{ErrorKind::Transport, fmt::format("HTTP {}", t->status), false, t->status});
  }
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) {
    // Saved first, because the close and the removal in discard can overwrite errno.
    int err = errno;
    discard();
    return io_error(err);
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  if (::rename(temp->path.c_str(), dl.destination.c_str()) != 0) {
    int err = errno;
    // The descriptor is closed by now, so discard, which would close it a second time, must not be
    // used here.
    discard_temp(temp->path);
    return io_error(err);
  }
  // The rename has used up the temporary name, so its journal entry is dropped only now; until
  // then the start-up sweep must be able to find the file.
  forget_temp(temp->path);
  DownloadResult out;
  out.status = t->status;
  out.bytes = t->written;
  out.final_url = std::move(final_url);
  out.headers = std::move(t->headers);
  if (digest) out.sha256 = digest->hex_digest();
  return out;
}

// The views point at string literals, so a caller may keep them. A status not listed gives an
// empty view, which callers must expect when they build a message.
std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace lumanto::core::http
