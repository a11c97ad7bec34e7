/*
 * Builds the sitemap as one string: the date is worked out once, then each address is trimmed,
 * filtered and escaped into its own entry.
 */
#include "webtools/sitemap.h"

#include <fmt/format.h>

#include <ctime>
#include <unordered_set>

#include "core/text.h"

namespace lumanto::webtools {

namespace {

std::string utc_date(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  // Fills the caller's own struct, so threads share no buffer; years count from 1900 and months
  // from 0.
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// XML 1.0 allows no C0 control but tab, line feed and carriage return.
bool xml_safe(std::string_view s) {
  for (char c : s) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for controls.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
  }
  return true;
}

}  // namespace

std::string build_sitemap_xml(const std::vector<std::string>& urls, std::chrono::system_clock::time_point now) {
  const std::string date = utc_date(now);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  // Holds views into `urls`, not copies.
  std::unordered_set<std::string_view> seen;
  for (const std::string& raw : urls) {
    std::string_view entry = core::trim(raw);
    // A repeated address keeps the place of its first appearance.
    if (entry.empty() || !seen.insert(entry).second) continue;
    if (!xml_safe(entry)) continue;
    out += fmt::format("\n  <url>\n    <loc>{}</loc>\n    <lastmod>{}</lastmod>\n  </url>", core::xml_escape(entry, core::XmlQuotes::Escape), date);
  }
  out += "\n</urlset>";
  return out;
}

}  // namespace lumanto::webtools
