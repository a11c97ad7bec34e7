/*
 * Turns address text into one serialised string plus the offsets of its parts. run_parser trims
 * the input and walks it byte by byte through a state machine, filling a UrlBuilder with scheme,
 * authority, path, query and fragment in that order; finish then joins them into a Url. Parts that
 * a relative reference leaves out are taken from the base, which is only read during the call.
 * Hosts go to url_detail::parse_host, while the other parts after the scheme are percent-encoded
 * through the kSets table as they are stored. Input that can't be read as an address ends in
 * nullopt, with no partial result.
 */
#include "core/url.h"

#include <array>
#include <cstring>

#include "core/url_host.h"

namespace lumanto::core {

namespace {

// The percent-encode sets, as one bit each in a table of the ASCII bytes;
// every byte from 0x7F up is encoded by every set.
enum : std::uint8_t {
  kC0 = 1,
  kFragment = 2,
  kQuery = 4,
  kSpecialQuery = 8,
  kPath = 16,
  kUserinfo = 32,
};

// Builds the table at compile time. The sets partly nest: path extends query and userinfo extends
// path, but fragment has the backtick that query lacks, and query has the '#' that fragment lacks.
// The apostrophe is only in the special query set.
constexpr std::array<std::uint8_t, 256> make_sets() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool c0 = c < 0x20 || c > 0x7E;
    bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    bool special_query = query || c == '\'';
    bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
    bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    t[c] = (c0 ? kC0 : 0) | (fragment ? kFragment : 0) | (query ? kQuery : 0) | (special_query ? kSpecialQuery : 0) |
           (path ? kPath : 0) | (userinfo ? kUserinfo : 0);
  }
  return t;
}
constexpr auto kSets = make_sets();

constexpr char kHex[] = "0123456789ABCDEF";

inline void encode_byte(std::string& out, unsigned char c, std::uint8_t set) {
  // '%' is in none of the sets, so "%20" in the input stays as it is and isn't encoded twice. A
  // space (0x20) becomes "%20", and a two-byte UTF-8 character becomes two escapes.
  if (kSets[c] & set) {
    char buf[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(buf, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

inline void encode_into(std::string& out, std::string_view text, std::uint8_t set) {
  // Start of the bytes not yet copied. Plain stretches are appended in one go: for "a b" that is
  // "a", then "%20", then "b" after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (kSets[c] & set) {
      out.append(text.data() + run, i - run);
      encode_byte(out, c, set);
      run = i + 1;
    }
  }
  out.append(text.data() + run, text.size() - run);
}

// Setting bit 0x20 folds capitals onto small letters. The end mark -1 stays -1 and so is no
// letter.
inline bool is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

enum class Special : std::uint8_t { None, Http, Https, Ws, Wss, Ftp, File };

// Expects the scheme in lower case already, as the scheme states store it.
Special special_of(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return Special::Ws;
      break;
    case 3:
      if (scheme == "wss") return Special::Wss;
      if (scheme == "ftp") return Special::Ftp;
      break;
    case 4:
      if (scheme == "http") return Special::Http;
      if (scheme == "file") return Special::File;
      break;
    case 5:
      if (scheme == "https") return Special::Https;
      break;
  }
  return Special::None;
}

int default_port(Special s) {
  switch (s) {
    case Special::Http:
    case Special::Ws: return 80;
    case Special::Https:
    case Special::Wss: return 443;
    case Special::Ftp: return 21;
    // -1 equals no parsed port, so a URL without a default keeps whichever port it was given.
    default: return -1;
  }
}

bool is_single_dot(std::string_view s) {
  // An escaped dot counts as a dot in either case, "%2e" or "%2E", so it can't hide a dot segment
  // from the path state.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool is_double_dot(std::string_view s) {
  auto dot = [](std::string_view p) {
    return p == "." || (p.size() == 3 && p[0] == '%' && p[1] == '2' && (p[2] | 0x20) == 'e');
  };
  // A dot takes one byte or three, so two dots take 2, 4 or 6: "..", ".%2e" or "%2e.", "%2e%2e".
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return (s[0] == '.' && dot(s.substr(1))) || (dot(s.substr(0, 3)) && s[3] == '.');
    case 6: return dot(s.substr(0, 3)) && dot(s.substr(3));
    default: return false;
  }
}

// Accepts the old "C|" form too; the path state rewrites it to "C:", the only form the normalized
// check takes.
bool is_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  // The letter must fill a whole segment: "C:/x" and "C:?q" count, "C:x" doesn't.
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

}  // namespace

// The parser's working record; serialised into a Url at the end.
struct UrlBuilder {
  std::string scheme;
  Special special = Special::None;
  std::string username;
  std::string password;
  std::string host;
  bool has_host = false;
  // Also unset when the input names the scheme's default port.
  std::optional<std::uint16_t> port;
  // Segments each written as "/" + segment; the whole text when opaque.
  std::string path;
  bool opaque = false;
  std::string query;
  bool has_query = false;
  std::string fragment;
  bool has_fragment = false;

  bool is_special() const { return special != Special::None; }
  bool path_empty() const { return path.empty(); }
  // The first segment (path not opaque and not empty).
  std::string_view first_segment() const {
    std::string_view p(path);
    // The search starts at 1 to pass the leading slash: in "/C:/x" the next slash is at 3, so two
    // characters are taken, "C:".
    auto next = p.find('/', 1);
    return p.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
  }
  void shorten_path() {
    // A file path that is only a drive letter isn't shortened, so ".." can't climb above "/C:".
    // Otherwise the last segment goes: "/a/b" becomes "/a", and "/a" becomes empty.
    if (special == Special::File && !path.empty() && path.find('/', 1) == std::string::npos &&
        is_normalized_drive_letter(first_segment()))
      return;
    auto last = path.rfind('/');
    if (last != std::string::npos) path.resize(last);
  }
  void push_segment(std::string_view segment) {
    // The segment is taken as already encoded. An empty one adds just the slash, so "/a" becomes
    // "/a/".
    path.push_back('/');
    path.append(segment);
  }
  void copy_authority(const Url& base) {
    // The base hands out views into its own string; they are copied here, so the builder doesn't
    // depend on the base afterwards.
    username = base.username();
    password = base.password();
    has_host = base.has_host();
    host = base.host();
    port = base.port_number();
  }

  Url finish() &&;
};

Url UrlBuilder::finish() && {
  Url u;
  std::string& h = u.href_;
  // The extra 16 covers the punctuation and port, at most 13 characters: ":", "//", ":", "@", ":"
  // with five digits, "?" and "#".
  h.reserve(scheme.size() + username.size() + password.size() + host.size() + path.size() + query.size() +
            fragment.size() + 16);
  h = scheme;
  // Each offset is noted as the text grows, so the order of the appends must match the order of
  // the parts. Offsets rather than pointers stay right when the Url is copied or moved. One left
  // at npos means the part is absent.
  u.scheme_end_ = h.size();
  h.push_back(':');
  u.special_ = is_special();
  u.opaque_path_ = opaque;
  if (has_host) {
    h += "//";
    u.username_begin_ = h.size();
    h += username;
    u.username_end_ = h.size();
    u.password_begin_ = u.password_end_ = h.size();
    // With both parts empty no "@" is written, and an empty password drops its colon: "u:@h" comes
    // out as "u@h".
    if (!username.empty() || !password.empty()) {
      if (!password.empty()) {
        h.push_back(':');
        u.password_begin_ = h.size();
        h += password;
        u.password_end_ = h.size();
      }
      h.push_back('@');
    }
    u.host_begin_ = h.size();
    h += host;
    u.host_end_ = h.size();
    u.has_host_ = true;
    if (port) {
      h.push_back(':');
      u.port_begin_ = h.size();
      h += std::to_string(*port);
      u.port_end_ = h.size();
      u.port_number_ = port;
    }
  } else if (!opaque && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // A path that begins with an empty segment would read as an authority.
    h += "/.";
  }
  // Taken after the "/." guard, so pathname() leaves the guard out: a path "//x" under scheme "a"
  // gives "a:/.//x" but still reads as "//x".
  u.path_begin_ = h.size();
  h += path;
  u.path_end_ = h.size();
  if (has_query) {
    h.push_back('?');
    u.query_begin_ = h.size();
    h += query;
    u.query_end_ = h.size();
  }
  if (has_fragment) {
    h.push_back('#');
    u.fragment_begin_ = h.size();
    h += fragment;
    u.fragment_end_ = h.size();
  }
  return u;
}

namespace {

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

// A null base means the input must stand on its own. The states rely on the step at the foot of
// the loop, so whatever they do to p has to allow for one more increment.
std::optional<Url> run_parser(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.front()))) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
  std::string cleaned;
  std::string_view input = raw;
  if (raw.find_first_of("\t\n\r") != std::string_view::npos) {
    cleaned.reserve(raw.size());
    for (char c : raw)
      if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    input = cleaned;
  }

  UrlBuilder url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());
  // The end of the input reads as -1, which lets every state handle it like one more character.
  auto at = [&](std::ptrdiff_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  // Signed, because stepping back from the first character makes it -1 until the loop adds one.
  std::ptrdiff_t p = 0;
  // The next state reads the same code point again.
  auto reconsume = [&](State next) {
    state = next;
    --p;
  };
  // A query or a fragment starts here: true when one does.
  auto query_or_fragment = [&](int c) {
    if (c == '?') {
      url.has_query = true;
      state = State::Query;
    } else if (c == '#') {
      url.has_fragment = true;
      state = State::Fragment;
    } else {
      return false;
    }
    return true;
  };
  // The buffer, read as the host; false when it is none.
  auto take_host = [&](bool opaque) {
    auto host = url_detail::parse_host(buffer, opaque);
    if (!host) return false;
    url.host = std::move(*host);
    url.has_host = true;
    buffer.clear();
    return true;
  };
  // The base's path and query, then what the code point starts: a query, a
  // fragment, or a path beside the base's last segment (in a file URL, a
  // drive letter starts the path afresh).
  auto from_base = [&](int c, bool file) {
    // Against a base ending in "/a/b?q", "c" gives "/a/c", "?x" gives "/a/b?x", and "#f" or an
    // empty reference keeps "/a/b?q". The base's fragment is not carried over.
    url.path = base->pathname();
    url.has_query = base->has_query();
    url.query = base->query();
    if (c == '?') url.query.clear();
    if (!query_or_fragment(c) && c != -1) {
      url.has_query = false;
      url.query.clear();
      if (file && starts_with_drive_letter(input.substr(p)))
        url.path.clear();
      else
        url.shorten_path();
      reconsume(State::Path);
    }
  };
  const Special base_special = base ? special_of(base->scheme()) : Special::None;

  for (;;) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (c >= 0 && is_alpha(c)) {
          buffer.push_back(lower(static_cast<char>(c)));
          state = State::Scheme;
        } else {
          reconsume(State::NoScheme);
        }
        break;

      case State::Scheme:
        if (c >= 0 && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          url.special = special_of(url.scheme);
          if (url.special == Special::File) {
            state = State::File;
          } else if (url.is_special() && base && base->scheme() == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.is_special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            // Skips the slash after the colon; if a path follows, push_segment writes that slash
            // again.
            ++p;
          } else {
            url.opaque = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // This was no scheme after all: "foo/bar" stops at the slash and is read again from its
          // first character as a relative reference.
          p = -1;
        }
        break;

      case State::NoScheme:
        // An opaque base has no segments to resolve against, so only a bare fragment may follow
        // it.
        if (!base || (base->has_opaque_path() && c != '#')) return std::nullopt;
        if (base->has_opaque_path() && c == '#') {
          url.scheme = base->scheme();
          url.special = base_special;
          url.path = base->pathname();
          url.opaque = true;
          url.has_query = base->has_query();
          url.query = base->query();
          url.has_fragment = true;
          state = State::Fragment;
        } else if (base_special != Special::File) {
          reconsume(State::Relative);
        } else {
          reconsume(State::File);
        }
        break;


      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          reconsume(State::Path);
        }
        break;

      case State::Relative:
        url.scheme = base->scheme();
        url.special = base_special;
        if (c == '/' || (url.is_special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.copy_authority(*base);
          from_base(c, false);
        }
        break;

      case State::RelativeSlash:
        if (url.is_special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A single leading slash keeps the base's host and credentials but none of its path.
          url.copy_authority(*base);
          reconsume(State::Path);
        }
        break;

      case State::SpecialRelativeOrAuthority:
      case State::SpecialAuthoritySlashes:
        // Both slashes must be there; "https:/x" against an https base falls through to the
        // relative state instead.
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          reconsume(state == State::SpecialRelativeOrAuthority ? State::Relative
                                                               : State::SpecialAuthorityIgnoreSlashes);
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          reconsume(State::Authority);
        }
        break;

      case State::Authority:
        if (c == '@') {
          // Another '@' shows that the earlier one belonged to the credentials: in "a@b@h" the
          // username becomes "a%40b" and the host is "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // Only the first colon splits name from password, and the flag outlasts this '@', so
            // later pieces join the password.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(password_token_seen ? url.password : url.username, static_cast<unsigned char>(ch), kUserinfo);
          }
          buffer.clear();
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        // Inside brackets a colon is part of an IPv6 address, so in "[::1]:80" only the last one
        // starts the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty() || !take_host(!url.is_special())) return std::nullopt;
          state = State::Port;
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          --p;
          // A special URL must have a host. The end character was stepped back over, so the path
          // start sees it again.
          if ((url.is_special() && buffer.empty()) || !take_host(!url.is_special())) return std::nullopt;
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        if (c >= 0 && is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Tested after each digit, so a long run of digits can't overflow. Leading zeros are
              // fine: "0080" is 80.
              if (port > 65535) return std::nullopt;
            }
            if (static_cast<int>(port) == default_port(url.special))
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          reconsume(State::PathStart);
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.scheme = "file";
        url.special = Special::File;
        url.host.clear();
        url.has_host = true;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base_special == Special::File) {
          url.has_host = base->has_host();
          url.host = base->host();
          from_base(c, true);
        } else {
          reconsume(State::Path);
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base_special == Special::File) {
            url.has_host = base->has_host();
            url.host = base->host();
            std::string_view base_path = base->pathname();
            if (!starts_with_drive_letter(input.substr(p)) && base_path.size() >= 3 && base_path[0] == '/') {
              auto next = base_path.find('/', 1);
              std::string_view first = base_path.substr(1, next == std::string_view::npos ? next : next - 1);
              if (is_normalized_drive_letter(first)) url.push_segment(first);
            }
          }
          reconsume(State::Path);
        }
        break;

      case State::FileHost:
        if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_drive_letter(buffer)) {
            // Kept in the buffer: the path state takes it as the first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host.clear();
            url.has_host = true;
            state = State::PathStart;
          } else {
            if (!take_host(false)) return std::nullopt;
            if (url.host == "localhost") url.host.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (url.is_special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!query_or_fragment(c) && c != -1) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == -1 || c == '/' || (url.is_special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.is_special() && c == '\\');
          // A dot segment at the end leaves an empty segment behind: "/a/b/.." gives "/a/", while
          // "/a/b/../c" gives "/a/c" because the slash lets "c" follow.
          if (is_double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.push_segment("");
          } else if (is_single_dot(buffer)) {
            if (!slash) url.push_segment("");
          } else {
            // Only the first segment of a file path can be a drive, so "C|" turns into "C:" there
            // and stays as it is further on.
            if (url.special == Special::File && url.path_empty() && is_drive_letter(buffer)) buffer[1] = ':';
            url.push_segment(buffer);
          }
          buffer.clear();
          // A slash or the end starts nothing here; a slash just goes on to the next segment.
          query_or_fragment(c);
        } else {
          encode_byte(buffer, static_cast<unsigned char>(c), kPath);
        }
        break;

      case State::OpaquePath:
        // The weakest set applies: a space inside "mailto:a b" is kept, while controls and
        // non-ASCII bytes are escaped.
        if (!query_or_fragment(c) && c != -1) encode_byte(url.path, static_cast<unsigned char>(c), kC0);
        break;

      case State::Query: {
        // Up to the fragment in one piece.
        std::string_view rest = input.substr(p);
        auto hash = rest.find('#');
        encode_into(url.query, rest.substr(0, hash), url.is_special() ? kSpecialQuery : kQuery);
        if (hash == std::string_view::npos) {
          p = n;
          break;
        }
        url.has_fragment = true;
        // p now stands on the '#', and the step at the foot of the loop passes it.
        p += static_cast<std::ptrdiff_t>(hash);
        state = State::Fragment;
        break;
      }

      case State::Fragment:
        // A lone "#" at the end has nothing to copy, but has_fragment is already set, so the "#"
        // is still written.
        if (c != -1) {
          encode_into(url.fragment, input.substr(p), kFragment);
          p = n;
        }
        break;
    }
    // A state that stepped back re-reads its character (or the end) in the next state.
    if (p >= n) break;
    // Cancels the step back made by reconsume, so the same character is read again.
    ++p;
  }
  return std::move(url).finish();
}

}  // namespace

std::optional<Url> parse_url(std::string_view input) { return run_parser(input, nullptr); }

std::optional<Url> parse_url(std::string_view input, const Url& base) { return run_parser(input, &base); }

std::string Url::origin() const {
  const Special s = special_of(scheme());
  if (s == Special::None) {
    if (scheme() == "blob" && opaque_path_) {
      auto inner = parse_url(pathname());
      if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    }
    return "null";
  }
  if (s == Special::File) return "null";
  std::string out(scheme());
  out += "://";
  out += host();
  if (port_number_) {
    out.push_back(':');
    out += port();
  }
  return out;
}

}  // namespace lumanto::core
