/*
 * Reads single values out of loosely typed résumé content. The public functions go through member,
 * which gives null for a missing key or a value that is no object, so each caller falls back
 * instead of throwing. cv_personal and cv_sections_in_order return references into the content,
 * which must outlive them unchanged.
 */
#include "curriculum/cv_content.h"

#include <fmt/format.h>

#include <map>

#include "core/text.h"

namespace lumanto::curriculum {

namespace {

// Static, so cv_personal can return a reference when the member is missing.
const SortedJson& null_value() {
  static const SortedJson kNull;
  return kNull;
}

const SortedJson* member(const SortedJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two bytes as one hexadecimal number: two digits, or "+" and one digit.
bool hex_pair(std::string_view pair, std::uint8_t& out) {
  // Reads exactly two characters, so the caller must pass that many. "+f" gives 15.
  int hi = pair[0] == '+' ? 0 : hex_digit(pair[0]);
  int lo = hex_digit(pair[1]);
  if (hi < 0 || lo < 0) return false;
  out = static_cast<std::uint8_t>(hi * 16 + lo);
  return true;
}

// The accent text a content member gives, or the fallback's when it is no text.
std::string content_accent(const SortedJson* value) {
  if (value && value->is_string()) {
    std::string_view trimmed = core::trim(value->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "#4f46e5";
}

}  // namespace

std::string json_text(const SortedJson& value, std::string_view key) {
  const SortedJson* m = member(value, key);
  if (!m || !m->is_string()) return {};
  return std::string(core::trim(m->get_ref<const std::string&>()));
}

CvAccent resolve_cv_accent(std::string_view accent, const SortedJson& content) {
  std::string text(core::trim(accent));
  if (text.empty()) {
    if (const SortedJson* own = member(content, "customAccent"))
      text = content_accent(own);
    else
      text = content_accent(member(content, "custom_accent"));
  }
  std::string_view digits = text;
  while (digits.starts_with('#')) digits.remove_prefix(1);
  CvAccent out;
  // Parsed aside and copied only when all three pairs are good, so a text such as "ff80zz" leaves
  // the default colour whole. "#ff8000" gives 255, 128, 0.
  std::uint8_t r = 0, g = 0, b = 0;
  if (digits.size() == 6 && hex_pair(digits.substr(0, 2), r) && hex_pair(digits.substr(2, 2), g) &&
      hex_pair(digits.substr(4, 2), b)) {
    out.red = r;
    out.green = g;
    out.blue = b;
  }
  out.hex = fmt::format("{:02X}{:02X}{:02X}", out.red, out.green, out.blue);
  return out;
}

const SortedJson& cv_personal(const SortedJson& content) {
  const SortedJson* p = member(content, "personal");
  return p ? *p : null_value();
}

std::vector<const SortedJson*> cv_sections_in_order(const SortedJson& content) {
  // Keyed by id: of two sections with the same id the later one wins. The map's byte order also
  // serves as the output order when no list is given.
  std::map<std::string, const SortedJson*, std::less<>> table;
  if (const SortedJson* sections = member(content, "sections"); sections && sections->is_array())
    for (const auto& section : *sections)
      if (const SortedJson* id = member(section, "id"); id && id->is_string())
        table.insert_or_assign(id->get<std::string>(), &section);

  std::vector<std::string> order;
  // A list that is present decides alone: sections it leaves out are dropped, an empty list yields
  // none, and an id named twice yields its section twice.
  if (const SortedJson* listed = member(content, "sectionOrder"); listed && listed->is_array()) {
    for (const auto& id : *listed)
      if (id.is_string()) order.push_back(id.get<std::string>());
  } else {
    for (const auto& [id, section] : table) order.push_back(id);
  }

  std::vector<const SortedJson*> out;
  for (const auto& id : order) {
    auto it = table.find(id);
    if (it == table.end()) continue;
    const SortedJson* visible = member(*it->second, "visible");
    // Only a boolean false hides a section; a missing flag or one of another type keeps it.
    if (visible && visible->is_boolean() && !visible->get<bool>()) continue;
    out.push_back(it->second);
  }
  return out;
}

}  // namespace lumanto::curriculum
