#pragma once
// Whether, and through which anchors, each source page links to a target.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webtools/crawl.h"

namespace lumanto::webtools {

// {found_count, results, target, text, total_sources}; at most 20 sources,
// 20 links each. A source that can't be fetched is reported, not fatal.
nlohmann::json check_backlinks(const PageFetcher& fetch, std::string_view target,
                               const std::vector<std::string>& sources);

}  // namespace lumanto::webtools
