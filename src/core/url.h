#pragma once
// Web addresses as browsers read them (the WHATWG URL Standard): parsing,
// parsing against a base, and the serialised form. Hosts go through UTS #46
// (ICU), IPv4 in all its numeric forms and IPv6.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumanto::core {

class Url {
 public:
  // The serialised form ("href").
  const std::string& href() const { return href_; }
  // Without the ":" ("https").
  std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  std::string_view username() const { return part(username_begin_, username_end_); }
  std::string_view password() const { return part(password_begin_, password_end_); }
  // The host as serialised (a domain in ASCII, "1.2.3.4", "[::1]"), empty when
  // the address has none; has_host tells an empty host ("file:///") from none.
  std::string_view host() const { return part(host_begin_, host_end_); }
  bool has_host() const { return has_host_; }
  // The port's digits, empty for none or the scheme's default.
  std::string_view port() const { return part(port_begin_, port_end_); }
  std::optional<std::uint16_t> port_number() const { return port_number_; }
  // The path as serialised ("/a/b", or the opaque path of "mailto:x").
  std::string_view pathname() const { return part(path_begin_, path_end_); }
  bool has_opaque_path() const { return opaque_path_; }
  // Without the "?" or "#"; has_query/has_fragment tell "?" from nothing.
  std::string_view query() const { return part(query_begin_, query_end_); }
  bool has_query() const { return query_begin_ != npos; }
  std::string_view fragment() const { return part(fragment_begin_, fragment_end_); }
  bool has_fragment() const { return fragment_begin_ != npos; }
  // http, https, ws, wss, ftp, file.
  bool is_special() const { return special_; }
  // "https://host:8443", or "null" for an opaque origin.
  std::string origin() const;

 private:
  friend struct UrlBuilder;
  static constexpr std::size_t npos = std::string::npos;
  std::string_view part(std::size_t begin, std::size_t end) const {
    return begin == npos ? std::string_view() : std::string_view(href_).substr(begin, end - begin);
  }
  std::string href_;
  std::size_t scheme_end_ = 0;
  std::size_t username_begin_ = npos, username_end_ = npos;
  std::size_t password_begin_ = npos, password_end_ = npos;
  std::size_t host_begin_ = npos, host_end_ = npos;
  std::size_t port_begin_ = npos, port_end_ = npos;
  std::size_t path_begin_ = 0, path_end_ = 0;
  std::size_t query_begin_ = npos, query_end_ = npos;
  std::size_t fragment_begin_ = npos, fragment_end_ = npos;
  std::optional<std::uint16_t> port_number_;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

// The address `input` (UTF-8) read on its own, or nothing when it isn't one.
std::optional<Url> parse_url(std::string_view input);
// `input` read against `base` (a relative reference is resolved), or nothing.
std::optional<Url> parse_url(std::string_view input, const Url& base);

}  // namespace lumanto::core
