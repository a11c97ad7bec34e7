#pragma once
// Breadth-first discovery of one site's pages for the sitemap: links on the
// seed's host only, two links deep, a page limit, a bound on attempts and time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "webtools/fetch.h"

namespace lumanto::webtools {

// fetch_page with the program's settings bound.
using PageFetcher = std::function<core::Result<FetchedPage>(std::string_view address, bool keep_public)>;

struct CrawlLimits {
  // The crawl ends with what it has after this long.
  std::chrono::milliseconds time_limit{120000};
};

// The addresses of the pages fetched, without trailing slashes, in fetch order.
std::vector<std::string> crawl_site(const PageFetcher& fetch, std::string_view seed, std::uint64_t requested_pages,
                                    const CrawlLimits& limits = {});

}  // namespace lumanto::webtools
