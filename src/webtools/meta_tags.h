#pragma once
// The sixteen head values of a page (title, description, Open Graph, Twitter
// cards, ...) by key, as display rows and as a listing; keys in byte order.
#include <string_view>

#include <nlohmann/json.hpp>

#include "webtools/extract.h"

namespace lumanto::webtools {

nlohmann::json extract_meta_tags(const HtmlDocument& doc, std::string_view address);

}  // namespace lumanto::webtools
