#include "webtools/backlinks.h"

#include <fmt/format.h>

#include "core/text.h"
#include "core/url.h"
#include "webtools/links.h"
#include "webtools/regex.h"

namespace lumanto::webtools {

namespace {

constexpr std::size_t kMaxSources = 20;
constexpr std::size_t kMaxLinks = 20;

std::string_view path_key(std::string_view path) {
  path = without_trailing_slashes(path);
  return path.empty() ? std::string_view("/") : path;
}

}  // namespace

nlohmann::json check_backlinks(const PageFetcher& fetch, std::string_view target,
                               const std::vector<std::string>& sources) {
  const std::string target_key(without_trailing_slashes(target));
  const auto target_url = core::parse_url(target_key);
  auto anchors = Regex::compile("(?is)<a\\s([^>]*)href\\s*=\\s*[\"']([^\"']+)[\"']([^>]*)>");
  auto rel_pattern = Regex::compile("(?i)rel\\s*=\\s*[\"']([^\"']*)[\"']");

  std::vector<std::string> examined;
  for (const std::string& s : sources) {
    std::string_view t = core::trim(s);
    if (t.empty()) continue;
    if (examined.size() == kMaxSources) break;
    examined.emplace_back(t);
  }

  nlohmann::json results = nlohmann::json::array();
  std::uint64_t found_count = 0;
  for (const std::string& source : examined) {
    nlohmann::json result;
    result["source"] = source;
    nlohmann::json links = nlohmann::json::array();
    // A source is what the user typed: it may be anywhere.
    auto page = fetch(source, false);
    if (!page) {
      result["found"] = false;
      result["links"] = std::move(links);
      result["error"] = page.error().display();
      results.push_back(std::move(result));
      continue;
    }
    if (anchors && target_url) {
      anchors->for_each(page->html, [&](const RegexMatch& m) {
        auto resolved = resolve_link(page->final_url, m.group_or_empty(2));
        if (!resolved) return true;
        auto link = core::parse_url(*resolved);
        if (!link) return true;
        if (!core::iequals_ascii(link->host(), target_url->host())) return true;
        const bool same_path = path_key(link->pathname()) == path_key(target_url->pathname());
        if (!same_path && !resolved->starts_with(target_key)) return true;
        std::string rel;
        if (rel_pattern) {
          const std::string around = std::string(m.group_or_empty(1)) + std::string(m.group_or_empty(3));
          if (auto r = rel_pattern->find(around)) rel = core::ascii_lower(r->group_or_empty(1));
        }
        const bool nofollow = rel.find("nofollow") != std::string::npos;
        links.push_back(
            {{"href", *resolved}, {"anchor", ""}, {"rel", rel.empty() ? "follow" : rel}, {"nofollow", nofollow}});
        return links.size() < kMaxLinks;
      });
    }
    const bool found = !links.empty();
    if (found) ++found_count;
    result["found"] = found;
    result["links"] = std::move(links);
    result["error"] = "";
    results.push_back(std::move(result));
  }

  std::string text = fmt::format("Backlinks hacia: {}\nEncontrados en {} de {} páginas analizadas.\n", target_key,
                                 found_count, examined.size());
  for (const auto& r : results) {
    text += fmt::format("\n• {}: {}", r["source"].get<std::string>(), r["found"].get<bool>() ? "SÍ" : "NO");
    const std::string& error = r["error"].get_ref<const std::string&>();
    if (!error.empty()) text += "\n  Error: " + error;
  }

  nlohmann::json reply;
  reply["target"] = target_key;
  reply["results"] = std::move(results);
  reply["found_count"] = found_count;
  reply["total_sources"] = examined.size();
  reply["text"] = std::move(text);
  return reply;
}

}  // namespace lumanto::webtools
