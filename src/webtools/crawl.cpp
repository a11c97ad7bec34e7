#include "webtools/crawl.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "core/url.h"
#include "webtools/links.h"
#include "webtools/regex.h"

namespace lumanto::webtools {

namespace {

struct Entry {
  std::string address;
  std::uint32_t depth;
  // Found on a page of the public network: must stay on it.
  bool keep_public;
};

// The host without any leading "www.", in lower case.
std::string site_host(const core::Url& url) {
  std::string_view host = url.host();
  auto www = [](std::string_view h) {
    return h.size() >= 4 && (h[0] | 0x20) == 'w' && (h[1] | 0x20) == 'w' && (h[2] | 0x20) == 'w' && h[3] == '.';
  };
  while (www(host)) host.remove_prefix(4);
  std::string out(host);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return out;
}

}  // namespace

std::vector<std::string> crawl_site(const PageFetcher& fetch, std::string_view seed, std::uint64_t requested_pages,
                                    const CrawlLimits& limits) {
  const std::size_t limit = static_cast<std::size_t>(std::clamp<std::uint64_t>(requested_pages, 1, 30));
  const auto deadline = std::chrono::steady_clock::now() + limits.time_limit;
  // Failed fetches free room in the queue; attempts are bounded on their own.
  const std::size_t max_attempts = 2 * limit;
  const std::string seed_key(without_trailing_slashes(seed));
  const auto seed_url = core::parse_url(seed_key);
  const std::string seed_site = seed_url ? site_host(*seed_url) : std::string();
  auto links = Regex::compile("(?is)<a\\s[^>]*href\\s*=\\s*[\"']([^\"']+)[\"']");

  std::deque<Entry> queue{{seed_key, 0, false}};
  std::unordered_set<std::string> visited;
  std::vector<std::string> pages;
  std::size_t attempts = 0;
  while (!queue.empty()) {
    Entry entry = std::move(queue.front());
    queue.pop_front();
    if (pages.size() >= limit) break;
    if (attempts >= max_attempts || std::chrono::steady_clock::now() >= deadline) break;
    if (!visited.insert(std::string(without_trailing_slashes(entry.address))).second) continue;
    ++attempts;
    auto page = fetch(entry.address, entry.keep_public);
    if (!page) continue;
    pages.emplace_back(without_trailing_slashes(page->final_url));
    if (entry.depth > 1 || !links || !seed_url) continue;
    const bool keep_public = entry.keep_public || page->reached_public;
    links->for_each(page->html, [&](const RegexMatch& m) {
      if (queue.size() + pages.size() >= 2 * limit) return false;
      auto resolved = resolve_link(page->final_url, m.group_or_empty(1));
      if (!resolved) return true;
      auto link_url = core::parse_url(*resolved);
      if (!link_url || site_host(*link_url) != seed_site) return true;
      if (visited.count(std::string(without_trailing_slashes(*resolved))) != 0) return true;
      queue.push_back({std::move(*resolved), entry.depth + 1, keep_public});
      return true;
    });
  }
  return pages;
}

}  // namespace lumanto::webtools
