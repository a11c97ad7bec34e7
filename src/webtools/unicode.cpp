/*
 * Maps case and walks code points over UTF-8 text that may be malformed. Lowering and raising take
 * the same route: pure ASCII goes to the core helpers, and the rest goes through one ICU case map,
 * opened on first use and shared from then on. Broken sequences are decoded or replaced by the
 * lossy core functions, so callers get a result and no error to handle.
 */
#include "webtools/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include "core/text.h"

namespace lumanto::webtools {

bool is_word_char_slow(char32_t c) {
  // The mask has the single bit of the character's category, so one AND tests four groups: é (a
  // letter) passes, while ² is a number but no decimal digit and fails.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  std::size_t j = i;
  char32_t c = core::next_code_point_lossy(text, j);
  length = j - i;
  return c;
}

namespace {

const UCaseMap* root_case_map() {
  // Immutable once opened; safe to share between threads.
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? m : nullptr;
  }();
  return map;
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

template <class Map>
std::string map_case(std::string_view text, Map map) {
  const UCaseMap* cm = root_case_map();
  if (cm == nullptr || text.empty()) return std::string(text);
  std::string valid = core::is_valid_utf8(text) ? std::string(text) : core::to_utf8_lossy(text);
  std::string out(valid.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = map(cm, out.data(), static_cast<int32_t>(out.size()), valid.data(),
                      static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the second attempt fits. The missing room
      // for a terminator is only a warning there.
      out.assign(static_cast<std::size_t>(len), '\0');
      continue;
    }
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<std::size_t>(len));
    return out;
  }
  return valid;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (is_ascii(text)) return core::ascii_lower(text);
  return map_case(text, ucasemap_utf8ToLower);
}

std::string unicode_upper(std::string_view text) {
  if (is_ascii(text)) return core::ascii_upper(text);
  return map_case(text, ucasemap_utf8ToUpper);
}

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    core::next_code_point_lossy(text, i);
    ++n;
  }
  return n;
}

}  // namespace lumanto::webtools
