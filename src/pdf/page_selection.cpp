/*
 * Turns typed page lists into page numbers and supplies the text helpers that other page-list
 * parsers share. parse_page_selection first bounds the text, then trims it, splits it at commas
 * and expands each piece as a range or a single number. The bounds grow with the page count and
 * are applied again during expansion, because a short text can stand for very many entries. Pieces
 * and trimmed texts are views into the caller's string, which must outlive them.
 */
#include "pdf/page_selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "core/text.h"

namespace lumanto::pdf {

namespace {
// Length of a white-space character at the start (or end) of `s`, or 0.
std::size_t space_at_start(std::string_view s) {
  // Works on UTF-8 bytes, so the result is 1, 2 or 3 and callers can cut that many bytes without
  // splitting a character.
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  static constexpr std::string_view kMulti[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto m : kMulti)
    if (s.starts_with(m)) return m.size();
  // U+2000..U+200A
  if (s.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A)
    return 3;
  return 0;
}

// Tries suffixes of 1 to 3 bytes, the longest encoding recognised above. The match must fill the
// whole suffix; otherwise a space followed by a letter would count as trailing space.
std::size_t space_at_end(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (space_at_start(s.substr(s.size() - n)) == n) return n;
  return 0;
}

core::Result<std::vector<std::uint64_t>> invalid(std::string_view what) {
  return core::fail(core::AppError::validation(fmt::format("Página inválida: {}", what)));
}
}  // namespace

std::string_view trim_space(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

// Leading zeros are fine ("007" is 7) and 0 itself is accepted, so callers must check the page
// range themselves.
std::optional<std::uint64_t> parse_page_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10u, &value)) return std::nullopt;
    if (__builtin_add_overflow(value, static_cast<unsigned>(c - '0'), &value)) return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> list_pieces(std::string_view list) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // The bound includes list.size() so that the text after the last comma is handled too; i then
  // becomes size + 1 and ends the loop. "1, ,3" gives "1" and "3".
  while (i <= list.size()) {
    std::size_t j = list.find(',', i);
    if (j == std::string_view::npos) j = list.size();
    std::string_view piece = trim_space(list.substr(i, j - i));
    i = j + 1;
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

// Counting at least one page keeps the limit at 10 for an empty document instead of 0.
std::uint64_t max_page_list_entries(std::uint64_t page_count) { return 10 * std::max<std::uint64_t>(page_count, 1); }

std::size_t max_page_list_text(std::uint64_t page_count) {
  // 12 bytes a page holds every page once in any order ("12345:270,").
  return static_cast<std::size_t>(std::max<std::uint64_t>(4096, 12 * page_count));
}

core::Result<void> check_page_list_size(std::string_view text, std::uint64_t entries, std::uint64_t page_count) {
  if (text.size() > max_page_list_text(page_count) || entries > max_page_list_entries(page_count))
    return core::fail(core::AppError::validation(
        fmt::format("La lista de páginas es demasiado larga para un PDF de {} páginas", page_count)));
  return {};
}

// Blank text and "all" select every page, which for an empty document is an empty list and not an
// error.
core::Result<std::vector<std::uint64_t>> parse_page_selection(std::string_view text, std::uint64_t count) {
  // Checked before anything is expanded: a long list costs memory and time
  // in every step after this one.
  if (auto ok = check_page_list_size(text, 0, count); !ok) return core::fail(ok.error());
  const std::uint64_t max_entries = max_page_list_entries(count);
  std::string_view sel = trim_space(text);
  std::vector<std::uint64_t> out;
  if (sel.empty() || core::iequals_ascii(sel, "all")) {
    for (std::uint64_t p = 1; p <= count; ++p) out.push_back(p);
    return out;
  }
  for (std::string_view piece : list_pieces(sel)) {
    // Splits at the first dash, so "-3" fails on an empty start and "1-2-3" fails on the end text
    // "2-3".
    std::size_t dash = piece.find('-');
    if (dash != std::string_view::npos) {
      std::string_view start_text = piece.substr(0, dash);
      std::string_view end_text = piece.substr(dash + 1);
      auto start = parse_page_number(trim_space(start_text));
      if (!start) return invalid(start_text);
      auto end = parse_page_number(trim_space(end_text));
      if (!end) return invalid(end_text);
      if (*start > *end || *start < 1 || *end > count)
        return core::fail(core::AppError::validation(
            fmt::format("Rango fuera de límites: {} (1–{})", piece, count)));
      // Compares the range length minus one with the room left, which avoids an overflowing + 1.
      // With 3 pages the limit is 30: after 28 entries "1-2" still fits (1 < 2) but "1-3" is
      // refused (2 >= 2). Passing max_entries + 1 to the check makes it produce the usual size
      // error.
      if (*end - *start >= max_entries - std::min<std::uint64_t>(out.size(), max_entries))
        return core::fail(check_page_list_size(text, max_entries + 1, count).error());
      for (std::uint64_t p = *start; p <= *end; ++p) {
        out.push_back(p);
        // Incrementing past the largest value would wrap to 0 and the loop condition would hold
        // forever.
        if (p == UINT64_MAX) break;
      }
      continue;
    }
    auto n = parse_page_number(piece);
    if (!n) return invalid(piece);
    if (*n == 0 || *n > count)
      return core::fail(core::AppError::validation(fmt::format("Página {} fuera de límites (1–{})", *n, count)));
    if (out.size() >= max_entries) return core::fail(check_page_list_size(text, max_entries + 1, count).error());
    out.push_back(*n);
  }
  // Reached by text made only of separators, such as ",,".
  if (out.empty()) return core::fail(core::AppError::validation("No se seleccionaron páginas"));
  return out;
}

}  // namespace lumanto::pdf
