#pragma once
// A link of a fetched page as an absolute web address to visit or compare.
#include <optional>
#include <string>
#include <string_view>

namespace lumanto::webtools {

// The href read against the page's address: an http(s) address without its
// fragment and trailing slashes, or nothing for a link to ignore (empty, a
// place in the page, mailto:/tel:/javascript:, another scheme, unreadable).
std::optional<std::string> resolve_link(std::string_view base, std::string_view href);

// The text with every trailing "/" removed.
std::string_view without_trailing_slashes(std::string_view text);

}  // namespace lumanto::webtools
