#include "webtools/destination.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace lumanto::webtools {

namespace {

using core::http::IpAddress;

struct V4Range {
  std::uint32_t base;
  int bits;
};

// Everything that is not the public unicast internet.
constexpr V4Range kNonPublicV4[] = {
    {0x00000000, 8},   // "this network", unspecified
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared address space (CGNAT)
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0000000, 24},  // protocol assignments
    {0xC0000200, 24},  // documentation
    {0xC0586300, 24},  // 6to4 relay anycast (deprecated)
    {0xC0A80000, 16},  // private
    {0xC6120000, 15},  // benchmarking
    {0xC6336400, 24},  // documentation
    {0xCB007100, 24},  // documentation
    {0xE0000000, 4},   // multicast
    {0xF0000000, 4},   // reserved, broadcast
};

bool in_range(std::uint32_t v, const V4Range& r) {
  const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
  return (v & mask) == (r.base & mask);
}

bool v4_public(std::uint32_t v, std::uint16_t port, const std::vector<std::uint16_t>& ports) {
  if (in_range(v, {0x7F000000, 8})) return std::find(ports.begin(), ports.end(), port) != ports.end();
  return std::none_of(std::begin(kNonPublicV4), std::end(kNonPublicV4), [&](const V4Range& r) { return in_range(v, r); });
}

std::uint32_t v4_at(const IpAddress& a, int offset) {
  return (std::uint32_t{a.bytes[offset]} << 24) | (std::uint32_t{a.bytes[offset + 1]} << 16) |
         (std::uint32_t{a.bytes[offset + 2]} << 8) | a.bytes[offset + 3];
}

bool prefix(const IpAddress& a, std::initializer_list<std::uint8_t> bytes, int bits) {
  int i = 0;
  for (std::uint8_t b : bytes) {
    const int left = bits - 8 * i;
    if (left <= 0) break;
    const std::uint8_t mask = left >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - left));
    if ((a.bytes[i] & mask) != (b & mask)) return false;
    ++i;
  }
  return true;
}

}  // namespace

bool is_public_address(const IpAddress& a, std::uint16_t port, const std::vector<std::uint16_t>& ports) {
  if (!a.v6) return v4_public(v4_at(a, 0), port, ports);
  bool zero_first_80 = std::all_of(a.bytes.begin(), a.bytes.begin() + 10, [](std::uint8_t b) { return b == 0; });
  // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, which takes in :: and ::1).
  if (zero_first_80 && a.bytes[10] == 0xFF && a.bytes[11] == 0xFF) return v4_public(v4_at(a, 12), port, ports);
  if (zero_first_80 && a.bytes[10] == 0 && a.bytes[11] == 0) {
    if (std::all_of(a.bytes.begin(), a.bytes.begin() + 15, [](std::uint8_t b) { return b == 0; }) && a.bytes[15] == 1)
      return std::find(ports.begin(), ports.end(), port) != ports.end();  // ::1
    return false;                                                        // :: and the deprecated compatible form
  }
  if (prefix(a, {0x00, 0x64, 0xFF, 0x9B}, 96) || prefix(a, {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01}, 48))
    return v4_public(v4_at(a, 12), port, ports);  // NAT64
  if (prefix(a, {0x20, 0x02}, 16)) return v4_public(v4_at(a, 2), port, ports);  // 6to4
  if (prefix(a, {0x01, 0x00}, 64)) return false;               // discard
  if (prefix(a, {0x20, 0x01, 0x0D, 0xB8}, 32)) return false;   // documentation
  if (prefix(a, {0x20, 0x01, 0x00}, 23)) return false;         // protocol assignments
  if (prefix(a, {0xFC}, 7)) return false;                      // unique-local
  if (prefix(a, {0xFE, 0x80}, 10)) return false;               // link-local
  if (prefix(a, {0xFE, 0xC0}, 10)) return false;               // site-local (deprecated)
  if (prefix(a, {0xFF}, 8)) return false;                      // multicast
  if (prefix(a, {0x3F, 0xFF}, 20)) return false;               // documentation
  return prefix(a, {0x20}, 3);                                 // only 2000::/3 is global unicast
}

std::vector<std::uint16_t> parse_port_list(std::string_view text) {
  std::vector<std::uint16_t> out;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view item = core::trim(text.substr(0, comma));
    unsigned value = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (!item.empty() && ec == std::errc() && end == item.data() + item.size() && value > 0 && value <= 65535)
      out.push_back(static_cast<std::uint16_t>(value));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace lumanto::webtools
