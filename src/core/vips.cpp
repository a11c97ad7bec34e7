/*
 * Starts libvips under a once flag and hands out its error buffer as trimmed text.
 */
#include "core/vips.h"

#include <mutex>

namespace lumanto::core {

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Clears the text of a failed start, so take_vips_error does not report it later.
    if (VIPS_INIT("lumanto") != 0) vips_error_clear();
    vips_cache_set_max(0);
  });
}

std::string take_vips_error(std::string_view fallback) {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace lumanto::core
