/*
 * Turns one parsed page into a JSON reply with a summary, a list of checks, a score and a Spanish
 * text report. analyze_seo gathers its figures from the document first, pushes the checks next,
 * and asks for the score after the last push, because score_of reads nothing but the checks array.
 * The report lines are built from that same array, so they have to be written before it is moved
 * into the reply. No state is kept between calls.
 */
#include "webtools/seo.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "core/text.h"
#include "core/url.h"
#include "webtools/extract.h"
#include "webtools/regex.h"
#include "webtools/unicode.h"

namespace lumanto::webtools {

namespace {

struct LinkCounts {
  std::uint64_t internal = 0;
  std::uint64_t external = 0;
  std::uint64_t nofollow = 0;
};

// Both sides of the comparison in count_links go through here, so hosts that differ only in case
// count as the same.
std::string lowered_host_of(const core::Url& url) { return unicode_lower(url.host()); }

// A counted link goes into either internal or external; nofollow is counted on top, so it is a
// share of their sum and not a third kind.
LinkCounts count_links(const HtmlDocument& doc, std::string_view address) {
  LinkCounts counts;
  // Without an address that parses every link is skipped.
  const auto base = core::parse_url(address);
  if (!base) return counts;
  const std::string base_host = lowered_host_of(*base);
  for (const auto& anchor : doc.anchors()) {
    std::string_view href = core::trim(anchor.href);
    bool skipped = false;
    // These hrefs stay in the page or open something other than a web page, so they count nowhere,
    // not even as nofollow.
    for (std::string_view skip : {"#", "mailto:", "tel:", "javascript:"})
      skipped = skipped || href.starts_with(skip);
    if (skipped) continue;
    // A relative href takes the host of the base and so comes out as internal.
    auto link = core::parse_url(href, *base);
    if (!link) continue;
    const std::string host = lowered_host_of(*link);
    // Hosts are compared whole: a subdomain of the page's host counts as external.
    if (host.empty() || host == base_host)
      ++counts.internal;
    else
      ++counts.external;
    if (anchor.nofollow) ++counts.nofollow;
  }
  return counts;
}

std::uint64_t word_count(const HtmlDocument& doc) {
  // Regex counts this pattern by scanning runs when it stands alone, so adding anything to it
  // loses that shortcut.
  auto re = Regex::compile("\\w+");
  if (!re) return 0;
  return re->count(doc.text());
}

// The share of the weight that passed, rounded to a whole percentage. With weights adding up to 13
// and failed checks worth 3, earned is 100 of 130 points, 76.9 percent, and the score is 77.
std::uint32_t score_of(const nlohmann::json& checks) {
  std::uint64_t total = 0, earned = 0;
  for (const auto& c : checks) {
    // Each check must carry both "weight" and "ok": reading a missing key of a const object is
    // undefined in this library.
    const auto& w = c["weight"];
    const std::uint64_t points = 10 * (w.is_number_unsigned() ? w.get<std::uint64_t>() : 1);
    total += points;
    if (c["ok"].is_boolean() && c["ok"].get<bool>()) earned += points;
  }
  // An empty list would otherwise divide zero by zero.
  if (total == 0) return 0;
  const double score = std::round(static_cast<double>(earned) / static_cast<double>(total) * 100.0);
  if (score <= 0) return 0;
  // Converting a double that the integer type can't hold is undefined, so both ends are cut off
  // before the cast.
  if (score >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(score);
}

// Length is counted in code points, so an accented letter stored in two bytes adds one. The ideal
// range is only shown as advice: the caller's check tests whether the value is empty, not its
// length.
std::string presence(std::string_view value, std::string_view ideal) {
  std::string out = fmt::format("{} — {} caracteres", value.empty() ? "Falta" : "Presente", code_point_count(value));
  if (!value.empty()) out += fmt::format(" (ideal {})", ideal);
  return out;
}

}  // namespace

void push_seo_check(nlohmann::json& checks, std::string_view name, bool ok, std::string message, std::uint32_t weight) {
  nlohmann::json c;
  c["name"] = std::string(name);
  // Stored as a boolean, and the weight below as an unsigned number: score_of tests for these
  // types, and takes any other weight as 1.
  c["ok"] = ok;
  c["message"] = std::move(message);
  c["weight"] = weight;
  checks.push_back(std::move(c));
}

nlohmann::json analyze_seo(const HtmlDocument& doc, std::string_view address, std::uint16_t status) {
  const std::string title = doc.title();
  const std::string description = doc.meta_content("description", std::nullopt);
  const std::uint64_t h1 = doc.count_elements("h1");
  const std::uint64_t images = doc.count_elements("img");
  const std::uint64_t missing_alt = doc.images_missing_alt();
  const std::uint64_t words = word_count(doc);
  std::uint64_t headings[6];
  for (int level = 1; level <= 6; ++level) headings[level - 1] = doc.count_elements(fmt::format("h{}", level));
  const LinkCounts links = count_links(doc, address);
  const bool canonical = !doc.canonical().empty();
  const bool https = unicode_lower(address).starts_with("https://");
  const bool viewport = !doc.meta_content("viewport", std::nullopt).empty();
  const bool lang = doc.html_has_lang();

  nlohmann::json checks = nlohmann::json::array();
  push_seo_check(checks, "Título", !title.empty(), presence(title, "30–60"), 2);
  push_seo_check(checks, "Meta description", !description.empty(), presence(description, "120–160"), 2);
  // Exactly one passes; none and two both fail.
  push_seo_check(checks, "H1", h1 == 1, fmt::format("{} H1 encontrado(s){}", h1, h1 == 1 ? "" : " — ideal: 1"), 2);
  // A page without images passes, as nothing lacks its alt.
  push_seo_check(checks, "Imágenes con alt", missing_alt == 0,
                 fmt::format("{} imagen(es) sin atributo alt de {}", missing_alt, images), 1);
  push_seo_check(checks, "HTTPS", https, https ? "Sitio servido por HTTPS" : "Usa HTTP — preferible HTTPS", 1);
  push_seo_check(checks, "Canonical", canonical, canonical ? "Etiqueta canonical presente" : "Sin canonical", 1);
  push_seo_check(checks, "Viewport móvil", viewport,
                 viewport ? "Meta viewport presente" : "Sin viewport — revisa diseño móvil", 1);
  push_seo_check(checks, "Idioma HTML", lang, lang ? "Atributo lang definido" : "Atributo lang no definido", 1);
  push_seo_check(checks, "Respuesta HTTP", status < 400, fmt::format("Código HTTP {}", status), 2);
  // Has to come after the last push, or the later checks would be missing from the score.
  const std::uint32_t score = score_of(checks);

  nlohmann::json summary;
  summary["url"] = std::string(address);
  summary["score"] = score;
  summary["title"] = title;
  summary["description"] = description;
  summary["h1_count"] = h1;
  summary["word_count"] = words;
  nlohmann::json h;
  for (int level = 1; level <= 6; ++level) h[fmt::format("h{}", level)] = headings[level - 1];
  summary["headings"] = std::move(h);
  summary["links"] = {{"internal", links.internal}, {"external", links.external}, {"nofollow", links.nofollow}};
  summary["images_total"] = images;
  summary["images_missing_alt"] = missing_alt;
  summary["status_code"] = status;

  std::vector<std::string> lines = {
      fmt::format("Análisis SEO — {}", address),
      fmt::format("Puntuación: {}/100", score),
      "",
      fmt::format("Título: {}", title.empty() ? "—" : title),
      fmt::format("Descripción: {}", description.empty() ? "—" : description),
      fmt::format("Palabras (aprox.): {}", words),
      fmt::format("H1: {}", h1),
      "",
      "Comprobaciones:",
  };
  // get<bool> and get<std::string> throw on other types; push_seo_check stores the matching ones.
  for (const auto& c : checks)
    lines.push_back(fmt::format("  {} {}: {}", c["ok"].get<bool>() ? "[OK]" : "[--]", c["name"].get<std::string>(),
                                c["message"].get<std::string>()));
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line feeds go between lines, so the report doesn't end with one.
    if (i > 0) text.push_back('\n');
    text += lines[i];
  }

  nlohmann::json reply;
  reply["summary"] = std::move(summary);
  reply["checks"] = std::move(checks);
  reply["score"] = score;
  reply["text"] = std::move(text);
  return reply;
}

}  // namespace lumanto::webtools
