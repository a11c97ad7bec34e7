#pragma once
// A site of fixed pages for the crawl and the backlink check: what each
// address answers, and every fetch asked for.
#include <map>
#include <string>
#include <vector>

#include "webtools/crawl.h"

namespace lumanto::webtools {

struct FakePage {
  std::string html;
  // The address after redirects; empty: the one asked for.
  std::string final_url = {};
  // A failure's text instead of a page.
  std::string error = {};
  bool reached_public = false;
};

struct FakeSite {
  std::map<std::string, FakePage, std::less<>> pages;
  std::vector<std::string> asked;
  std::vector<bool> asked_keep_public;

  PageFetcher fetcher() {
    return [this](std::string_view address, bool keep_public) -> core::Result<FetchedPage> {
      asked.emplace_back(address);
      asked_keep_public.push_back(keep_public);
      auto it = pages.find(address);
      if (it == pages.end()) return core::fail(core::AppError::msg("La URL respondió con error HTTP 404."));
      if (!it->second.error.empty()) return core::fail(core::AppError::msg(it->second.error));
      FetchedPage p;
      p.final_url = it->second.final_url.empty() ? std::string(address) : it->second.final_url;
      p.html = it->second.html;
      p.status = 200;
      p.reached_public = it->second.reached_public;
      return p;
    };
  }
};

inline std::string links_to(std::initializer_list<std::string_view> hrefs) {
  std::string html;
  for (auto h : hrefs) html += "<a href=\"" + std::string(h) + "\">x</a>";
  return html;
}

}  // namespace lumanto::webtools
