#pragma once
// The XML sitemap (Sitemaps protocol 0.9) of a list of addresses.
#include <chrono>
#include <string>
#include <vector>

namespace lumanto::webtools {

// One entry per distinct trimmed address, each with today's UTC date (of `now`).
// Entries holding control characters that XML can't carry are left out.
std::string build_sitemap_xml(const std::vector<std::string>& urls,
                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace lumanto::webtools
