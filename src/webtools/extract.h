#pragma once
// Facts read out of a page's raw HTML by pattern matching: no document tree,
// no character references decoded. What isn't found is an empty text or 0.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumanto::webtools {

std::string extract_title(std::string_view page);
// The content of the first meta tag with that name; when no tag has the name
// (or none is given), of the first with that property.
std::string meta_content(std::string_view page, std::optional<std::string_view> name,
                         std::optional<std::string_view> property);
std::string extract_canonical(std::string_view page);
std::string strip_html_tags(std::string_view text);
// Opening tags of that name (the name is put into the pattern as it is).
std::size_t count_tag(std::string_view page, std::string_view tag);

}  // namespace lumanto::webtools
