#pragma once
// Page selections typed by the user: "1-3,5", "all" or blank.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumanto::pdf {

// Page numbers in the order written, repeats kept. A list longer than what
// it can mean for the document is refused (check_page_list_size).
core::Result<std::vector<std::uint64_t>> parse_page_selection(std::string_view text, std::uint64_t page_count);

// A page list may name each page up to 10 times (a reordering may repeat
// pages) and take a few KB of text, more for long documents.
std::uint64_t max_page_list_entries(std::uint64_t page_count);
std::size_t max_page_list_text(std::uint64_t page_count);
// Refuses a list whose text or number of entries exceeds those bounds.
core::Result<void> check_page_list_size(std::string_view text, std::uint64_t entries, std::uint64_t page_count);

// An optional "+" and decimal digits that fit 64 bits, or nothing.
std::optional<std::uint64_t> parse_page_number(std::string_view text);

// Unicode white space trimmed from both ends.
std::string_view trim_space(std::string_view text);

// The comma-separated pieces of a list, each trimmed; empty pieces are left out.
std::vector<std::string_view> list_pieces(std::string_view list);

}  // namespace lumanto::pdf
