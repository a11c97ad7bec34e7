#include "webtools/links.h"

#include <algorithm>

#include "core/text.h"
#include "core/url.h"

namespace lumanto::webtools {

std::optional<std::string> resolve_link(std::string_view base, std::string_view href) {
  std::string_view h = core::trim(href);
  if (h.empty() || h.front() == '#') return std::nullopt;
  for (std::string_view skip : {"mailto:", "tel:", "javascript:"})
    if (h.starts_with(skip)) return std::nullopt;
  auto base_url = core::parse_url(base);
  if (!base_url) return std::nullopt;
  auto link = core::parse_url(h, *base_url);
  if (!link || (link->scheme() != "http" && link->scheme() != "https")) return std::nullopt;
  std::string out = link->href();
  if (auto hash = out.find('#'); hash != std::string::npos) out.resize(hash);
  // Every "/" at the end goes, as long as three stay in the text (the two
  // after the scheme and one more).
  auto slashes = std::count(out.begin(), out.end(), '/');
  while (!out.empty() && out.back() == '/' && slashes >= 3) {
    out.pop_back();
    --slashes;
  }
  return out;
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace lumanto::webtools
