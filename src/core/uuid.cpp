/*
 * Makes random version 4 UUIDs from libsodium's generator and brings UUID text in its accepted
 * forms to one lower-case hyphenated spelling. The parser strips a wrapper, checks the characters,
 * then the grouping, and the first check that fails decides the error text.
 */
#include "core/uuid.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/text.h"

namespace lumanto::core {

std::string uuid_v4() {
  // A negative result means libsodium could not start; a repeated call returns 1 and passes.
  if (sodium_init() < 0) std::abort();
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  // The high half of byte 6 holds the version: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // The top two bits of byte 8 become 10, so the fourth group starts with 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 36 characters and the terminating zero.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

std::expected<std::string, std::string> parse_uuid_text(std::string_view text) {
  auto length_error = [](std::size_t n) { return std::unexpected("invalid length: found " + std::to_string(n)); };
  if (text.empty() || text.size() > 45) return length_error(text.size());
  std::string_view body = text;
  // How many bytes the wrapper took, added back so that error positions count from the start of
  // the caller's text.
  std::size_t base = 0;
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
    base = 1;
  } else if (body.size() == 45 && body.substr(0, 9) == "urn:uuid:") {
    body = body.substr(9);
    base = 9;
  }
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (!is_hex(c) && c != '-') {
      // The character as text: a whole UTF-8 sequence when it starts one.
      std::size_t pos = i;
      next_code_point_lossy(body, pos);
      return std::unexpected("invalid character: found `" + std::string(body.substr(i, pos - i)) + "` at " +
                             std::to_string(base + i));
    }
  }
  std::size_t hyphens = static_cast<std::size_t>(std::count(body.begin(), body.end(), '-'));
  std::string hex;
  if (hyphens == 0) {
    // The error gives the length of the whole text, wrapper included.
    if (body.size() != 32) return length_error(text.size());
    hex = std::string(body);
  } else {
    if (hyphens != 4) return std::unexpected("invalid group count: expected 5, found " + std::to_string(hyphens + 1));
    constexpr std::size_t kGroups[5] = {8, 4, 4, 4, 12};
    std::size_t start = 0;
    for (int g = 0; g < 5; ++g) {
      // With exactly four hyphens counted, each of the four searches finds one, so end is never
      // npos.
      std::size_t end = g < 4 ? body.find('-', start) : body.size();
      std::size_t len = end - start;
      // Groups are numbered from 0: a first group of seven digits reports group 0, expected 8,
      // found 7. Passing all five leaves 32 digits for the cuts below.
      if (len != kGroups[g])
        return std::unexpected("invalid group length in group " + std::to_string(g) + ": expected " +
                               std::to_string(kGroups[g]) + ", found " + std::to_string(len));
      start = end + 1;
    }
    for (char c : body)
      if (c != '-') hex.push_back(c);
  }
  hex = ascii_lower(hex);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace lumanto::core
