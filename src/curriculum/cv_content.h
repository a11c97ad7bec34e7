#pragma once
// What the host reads of a résumé's content: trimmed texts, the accent colour
// and the sections in output order. Nothing here fails; every member falls
// back when it is missing or of another type.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sorted_json.h"

namespace lumanto::curriculum {

using core::SortedJson;

// Member `key` of an object when it is a string, trimmed; "" otherwise.
std::string json_text(const SortedJson& value, std::string_view key);

struct CvAccent {
  std::uint8_t red = 79;
  std::uint8_t green = 70;
  std::uint8_t blue = 229;
  // Six upper-case hexadecimal digits, "4F46E5" for the fallback.
  std::string hex;
};

// The request's accent, else the content's customAccent (which decides alone
// when present), else custom_accent, else "#4f46e5".
CvAccent resolve_cv_accent(std::string_view accent, const SortedJson& content);

// The content's `personal` member (null when there is none).
const SortedJson& cv_personal(const SortedJson& content);

// The visible sections in the order of sectionOrder (or of their ids).
std::vector<const SortedJson*> cv_sections_in_order(const SortedJson& content);

}  // namespace lumanto::curriculum
