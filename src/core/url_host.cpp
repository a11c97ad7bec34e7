/*
 * Turns the raw host text of a web address into its serialised form, or into nothing when it is
 * invalid. parse_host picks the path: brackets lead to the IPv6 parser, hosts of non-special
 * schemes are only checked and percent-encoded, and the rest is percent-decoded, made valid UTF-8
 * and mapped to ASCII. That mapped text, not the input, is tested for forbidden characters and a
 * numeric ending, so escaped digits reach the IPv4 parser too. Addresses are parsed to integers
 * and written afresh, which gives equal addresses one spelling.
 */
#include "core/url_host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>

#include "core/text.h"

namespace lumanto::core::url_detail {

namespace {

bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A '%' counts here because domains are checked after decoding: one still present came from a
// malformed or doubly encoded escape.
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting bit 0x20 folds upper case onto lower: 'B' (0x42) becomes 0x62 and gives 11.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// Decodes in one pass and never its own output, so "%2541" gives "%41". A '%' without two hex
// digits after it is kept as it stands.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(static_cast<unsigned char>(in[i + 1]));
      int lo = hex_value(static_cast<unsigned char>(in[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// ---- IPv6 ----

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // Starts all zero, so the pieces that "::" skips need no writing.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // The index of the first piece after "::", or -1 while none was seen; the "::" itself takes one
  // slot.
  int compress = -1;
  std::size_t p = 0;
  // Gives -1 past the end, which no byte can equal, so the lookaheads below need no bounds checks.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" is refused, since the zeros could not be shared out between the two.
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<unsigned char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a dotted IPv4 tail, so step back and read them again
      // as decimal.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two pieces, so it must start at piece 6 or earlier.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          int number = at(p) - '0';
          // Once an octet is 0 another digit fails it: "0" is accepted, "01" is not.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two octets share one piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      // Leaves the loop before the store below, which would put the stale hex value into the
      // array.
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something: "1:" fails here, while in "1::" the second
      // colon is taken at the top of the loop.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, last one first. For "1::2" the array holds 1, 0, 2
    // with piece 3 and compress 2, so one swap exchanges slots 2 and 7 and leaves 1:0:0:0:0:0:0:2.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces becomes "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before has already written its own colon, so one more completes "::"; at the
      // start there is none and both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[4];
    int len = 0;
    unsigned v = a[i];
    // Digits come out lowest first and are reversed below. The body runs at least once, so a lone
    // zero piece is written as "0".
    do {
      buf[len++] = kDigits[v & 15];
      v >>= 4;
    } while (v != 0);
    while (len > 0) out.push_back(buf[--len]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- IPv4 ----

// A part's value, or nothing; values past 2^32 are held as 2^32 + 1 (they fail anyway).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] | 0x20) == 'x') {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    // The prefix is gone by now, so a bare "0x" has no digits left and counts as 0.
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kCap = (1ull << 32) + 1;
  for (char ch : part) {
    int d = hex_value(static_cast<unsigned char>(ch));
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(d);
    // Holding the value at the cap keeps a long run of digits from wrapping round to a small,
    // valid number.
    if (value > kCap) value = kCap;
  }
  return value;
}

bool ends_in_a_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
    if (host.empty()) return false;
  }
  auto dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char ch : last)
    if (ch < '0' || ch > '9') digits = false;
  if (digits) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
  std::string_view parts[5];
  int count = 0;
  std::size_t start = 0;
  for (;;) {
    auto dot = host.find('.', start);
    // Five slots allow four parts and the empty one after a trailing dot; a sixth part fails
    // before it is stored.
    if (count == 5) return std::nullopt;
    parts[count++] = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts[count - 1].empty() && count > 1) --count;
  if (count > 4) return std::nullopt;
  std::uint64_t numbers[4];
  for (int i = 0; i < count; ++i) {
    auto v = ipv4_number(parts[i]);
    if (!v) return std::nullopt;
    numbers[i] = *v;
  }
  for (int i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part fills all the bytes the others leave: below 2^32 when alone, below 2^24 after
  // one part, below 256 after three.
  if (numbers[count - 1] >= (1ull << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  // "10.300" gives 10 << 24 plus 300, which is written as 10.0.1.44.
  for (int i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((v >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// ---- domains ----

const UIDNA* uts46() {
  // Immutable once opened, and safe to share between threads.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* u = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    // A failed open is remembered as null, and domain_to_ascii then refuses the names that need
    // ICU.
    return U_SUCCESS(status) ? u : nullptr;
  }();
  return idna;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char ch : domain)
    if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
  if (ascii) {
    std::string lowered = core::ascii_lower(domain);
    // Plain ASCII labels map to themselves in lower case; only an ACE label
    // ("xn--") needs its Punycode checked.
    bool ace = lowered.rfind("xn--", 0) == 0 || lowered.find(".xn--") != std::string::npos;
    if (!ace) {
      if (lowered.empty()) return std::nullopt;
      return lowered;
    }
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reset on each attempt, because ICU functions return at once when handed a failed status.
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the length it needs, so the second attempt has room for it and a
      // terminator.
      out.assign(static_cast<std::size_t>(len) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // No hyphen rules and no DNS length limits for web addresses.
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~kIgnored) != 0) return std::nullopt;
    // Cuts off the zero filling, which parse_host would otherwise refuse as forbidden 0x00 bytes.
    out.resize(static_cast<std::size_t>(len));
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (not_special) {
    std::string out;
    out.reserve(input.size());
    for (char ch : input) {
      auto c = static_cast<unsigned char>(ch);
      // '%' is not in this set, so escapes already present pass through unchanged. An empty host
      // is accepted on this path.
      if (forbidden_host(c)) return std::nullopt;
      if (c < 0x20 || c > 0x7E) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out.push_back('%');
        // Each byte is escaped by itself: 0xC3 0xA9 becomes "%C3%A9".
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      } else {
        out.push_back(ch);
      }
    }
    return out;
  }
  std::string decoded = input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  if (!core::is_valid_utf8(decoded)) decoded = core::to_utf8_lossy(decoded);
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return std::nullopt;
  // Runs after decoding and mapping, so a '/' written as "%2F" is caught as well.
  for (char ch : *ascii)
    if (forbidden_domain(static_cast<unsigned char>(ch))) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto v = parse_ipv4(*ascii);
    if (!v) return std::nullopt;
    return serialize_ipv4(*v);
  }
  return ascii;
}

}  // namespace lumanto::core::url_detail
