/*
 * Checks how a typed page selection becomes a list of page numbers or an error, one table row per
 * text and page count.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/page_selection.h"

using lumanto::pdf::parse_page_selection;

namespace {

// Turns both outcomes into one string, so a row needs a single comparison: numbers joined by
// commas, or the message after "error: ". An empty list gives an empty string.
std::string run(std::string_view text, std::uint64_t count) {
  auto r = parse_page_selection(text, count);
  if (!r) return "error: " + r.error().text();
  std::string out;
  for (auto p : *r) out += (out.empty() ? "" : ",") + std::to_string(p);
  return out;
}

struct Case {
  const char* text;
  std::uint64_t count;
  const char* expected;
};

// Blank text and "all" mean every page, so with 0 pages "all" gives an empty list, while bare
// commas are an error. A range is cut at its first hyphen: "-3" reports an empty left side and
// "1-2-3" reports "2-3". The largest 64-bit number still parses and is out of bounds, whereas
// twenty nines overflow and are an invalid page. Bounds errors for single pages print the parsed
// number, so "011" is reported as 11.
constexpr Case kCases[] = {
    {" 1-3, 5 ", 10, "1,2,3,5"},
    {"1 - 3", 10, "1,2,3"},
    {"+2", 10, "2"},
    {"3,1,3", 10, "3,1,3"},
    {"2-2", 10, "2"},
    {"", 10, "1,2,3,4,5,6,7,8,9,10"},
    {"   ", 10, "1,2,3,4,5,6,7,8,9,10"},
    {"all", 10, "1,2,3,4,5,6,7,8,9,10"},
    {"ALL", 10, "1,2,3,4,5,6,7,8,9,10"},
    {" All ", 10, "1,2,3,4,5,6,7,8,9,10"},
    {"\xC2\xA0" "2\xE3\x80\x80", 10, "2"},  // no-break and ideographic spaces
    {",,,", 10, "error: No se seleccionaron páginas"},
    {"5-3", 10, "error: Rango fuera de límites: 5-3 (1–10)"},
    {"0-2", 10, "error: Rango fuera de límites: 0-2 (1–10)"},
    {"9-11", 10, "error: Rango fuera de límites: 9-11 (1–10)"},
    {"0", 10, "error: Página 0 fuera de límites (1–10)"},
    {"11", 10, "error: Página 11 fuera de límites (1–10)"},
    {"011", 10, "error: Página 11 fuera de límites (1–10)"},
    {"007", 10, "7"},
    {"a", 10, "error: Página inválida: a"},
    {"1 3", 10, "error: Página inválida: 1 3"},
    {"all,2", 10, "error: Página inválida: all"},
    {"-3", 10, "error: Página inválida: "},
    {"1-", 10, "error: Página inválida: "},
    {"1-2-3", 10, "error: Página inválida: 2-3"},
    {"1- x", 10, "error: Página inválida:  x"},
    {"1,x", 10, "error: Página inválida: x"},
    {"+", 10, "error: Página inválida: +"},
    {"++1", 10, "error: Página inválida: ++1"},
    {"1.5", 10, "error: Página inválida: 1.5"},
    {"99999999999999999999", 10, "error: Página inválida: 99999999999999999999"},
    {"18446744073709551615", 10, "error: Página 18446744073709551615 fuera de límites (1–10)"},
    {"all", 0, ""},
    {"1", 0, "error: Página 1 fuera de límites (1–0)"},
};

}  // namespace

TEST(PageSelection, Table) {
  // The brackets make leading and trailing spaces visible when a row fails.
  for (const auto& c : kCases) EXPECT_EQ(run(c.text, c.count), c.expected) << "text: [" << c.text << "]";
}
