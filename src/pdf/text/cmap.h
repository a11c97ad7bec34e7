#pragma once
// ToUnicode CMaps: the bfchar and bfrange sections of a font's CMap as
// pairs of character code and Unicode text.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace lumanto::pdf::text {

using ToUnicodeMap = std::map<std::uint32_t, std::string>;

// Guards against hostile CMaps: one bfrange expands to at most this many
// codes, and a map holds at most this many codes and text bytes.
inline constexpr std::uint64_t kMaxCMapRangeCodes = 65536;
inline constexpr std::size_t kMaxCMapEntries = 1 << 17;
inline constexpr std::size_t kMaxCMapTextBytes = 16 << 20;
// Codes set in all (a range over codes already mapped still costs work), so
// that repeated ranges over the same codes can't run for minutes.
inline constexpr std::size_t kMaxCMapWork = 1 << 20;

// Never fails: bytes that make no sense give fewer or no pairs.
ToUnicodeMap parse_to_unicode_cmap(std::string_view bytes);

}  // namespace lumanto::pdf::text
