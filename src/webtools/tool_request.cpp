/*
 * Reads a web tool request from JSON and runs the tool that its slug names. read_web_tool_request
 * checks the fields and fills a RunWebToolRequest; run_web_tool_job hands it, with the config, to
 * page_tool, backlinks_tool or sitemap_tool. Pages are fetched with the limits in config.fetch,
 * directly or through the callable that fetcher_of makes. Refusals come back as error values, and
 * the tools' own messages are in Spanish.
 */
#include "webtools/tool_request.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/record_reader.h"
#include "core/text.h"
#include "webtools/backlinks.h"
#include "webtools/destination.h"
#include "webtools/meta_tags.h"
#include "webtools/seo.h"
#include "webtools/sitemap.h"

#ifndef LUMANTO_BOT_SITE
// Used when the build doesn't define its own; from_environment puts it in the fetch settings.
#define LUMANTO_BOT_SITE "https://lumanto.app"
#endif

namespace lumanto::webtools {

namespace {

core::AppError message(std::string_view text) { return core::AppError::msg(text); }

// 50000 as "50.000".
std::string spanish_count(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in where the digits left make whole groups of three: in 50000 that is at i = 2,
    // with three left. The test on i keeps 500 from becoming ".500".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  return out;
}

// The text split at each line feed (a carriage return before it goes too).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  // The views point into the given text, which must outlive them. "a\r\nb\n" gives "a" and "b": a
  // line feed at the end adds no empty line.
  while (!text.empty()) {
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

// An option of the given JSON type, or nothing.
const Json* option(const Json& options, const char* key) {
  // `options` may hold something other than an object, in which find would not look up a key.
  if (!options.is_object()) return nullptr;
  auto it = options.find(key);
  // Points into `options`, so it is good only as long as that value lives unchanged.
  return it == options.end() ? nullptr : &*it;
}

std::optional<std::string> string_option(const Json& options, const char* key) {
  const Json* v = option(options, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// The callable keeps a reference to the config, so it must not outlive it.
PageFetcher fetcher_of(const WebToolsConfig& config) {
  return [&config](std::string_view address, bool keep_public) {
    return fetch_page(config.fetch, address, keep_public);
  };
}

// Both page tools share this path, from pasted or fetched HTML to the parsed document; `seo` only
// picks which reply is made at the end.
core::Result<nlohmann::json> page_tool(const WebToolsConfig& config, const RunWebToolRequest& r, bool seo) {
  const std::string address(r.url ? core::trim(*r.url) : std::string_view());
  if (address.empty() && (!r.html || r.html->empty())) return core::fail(message("Indica una URL."));
  std::string page;
  std::string page_address;
  // A pasted page has no response of its own; with 200 it passes the HTTP check of analyze_seo.
  std::uint16_t status = 200;
  // Pasted HTML wins over fetching, but HTML of nothing but spaces counts as none and the address
  // is fetched.
  if (r.html && !core::trim(*r.html).empty()) {
    // Pasted pages are held to the fetched pages' size.
    if (r.html->size() > config.fetch.max_body_bytes) return core::fail(message("La página supera el límite de 2 MB."));
    page = *r.html;
    page_address = address;
  } else {
    auto fetched = fetch_page(config.fetch, address);
    if (!fetched) return core::fail(fetched.error());
    page = std::move(fetched->html);
    // The fetch result's final address replaces the one asked for, so relative links are resolved
    // against it and the HTTPS check looks at it.
    page_address = std::move(fetched->final_url);
    status = fetched->status;
  }
  auto doc = HtmlDocument::parse(page, config.parse);
  if (!doc) return core::fail(message(doc.error()));
  return seo ? analyze_seo(*doc, page_address, status) : extract_meta_tags(*doc, page_address);
}

core::Result<nlohmann::json> backlinks_tool(const WebToolsConfig& config, const RunWebToolRequest& r) {
  const std::string target(r.url ? core::trim(*r.url) : std::string_view());
  if (target.empty()) return core::fail(message("Indica la URL objetivo."));
  std::vector<std::string> sources;
  // `urls` come first and as they are; the lines added below are trimmed and blank ones dropped.
  if (r.urls) sources = *r.urls;
  auto add_lines = [&](std::string_view text) {
    for (std::string_view line : lines_of(text)) {
      std::string_view t = core::trim(line);
      if (!t.empty()) sources.emplace_back(t);
    }
  };
  // The interface sends the same list as `input` and as this option: read
  // the option only without an input, so no source is fetched twice.
  if (!r.input) {
    if (auto listed = string_option(r.options, "source_urls")) add_lines(*listed);
  }
  if (r.input) add_lines(*r.input);
  if (sources.empty()) return core::fail(message("Indica al menos una URL de origen."));
  return check_backlinks(fetcher_of(config), target, sources);
}

// The reply's `urls` are the list as given, while the XML drops repeats and entries it can't
// carry, so it may hold fewer. `xml` and `text` are the same string.
nlohmann::json sitemap_reply(const WebToolsConfig& config, const std::vector<std::string>& urls) {
  const std::string xml = build_sitemap_xml(urls, config.now());
  nlohmann::json reply;
  reply["urls"] = urls;
  reply["xml"] = xml;
  reply["text"] = xml;
  return reply;
}

core::Result<nlohmann::json> sitemap_tool(const WebToolsConfig& config, const RunWebToolRequest& r) {
  // A missing option compares unequal, so without a mode the request is taken as a list.
  if (string_option(r.options, "mode") == "crawl") {
    std::string seed;
    // The option `crawl_url` is read only when the request has no `url`.
    if (r.url)
      seed = *r.url;
    else if (auto from_option = string_option(r.options, "crawl_url"))
      seed = *from_option;
    seed = std::string(core::trim(seed));
    if (seed.empty()) return core::fail(message("Indica la URL semilla para el crawl."));
    // Stays at 30 when the option is missing or isn't an unsigned integer, such as -5, 2.5 or
    // "40".
    std::uint64_t pages = 30;
    if (const Json* v = option(r.options, "max_pages"); v != nullptr && v->is_number_unsigned())
      pages = v->get<std::uint64_t>();
    return sitemap_reply(config, crawl_site(fetcher_of(config), seed, pages, config.crawl));
  }
  // Counted before anything is gathered: a list far past the limit is
  // refused without building it.
  const std::size_t limit = config.sitemap_max_urls;
  const std::string too_many = fmt::format("Un sitemap admite como máximo {} URLs.", spanish_count(limit));
  std::vector<std::string> list;
  if (r.urls) {
    if (r.urls->size() > limit) return core::fail(message(too_many));
    list = *r.urls;
  }
  std::optional<std::string> text = r.input;
  // `url_list` is read only without an input, so the two are never added together.
  if (!text) text = string_option(r.options, "url_list");
  if (text) {
    for (std::string_view line : lines_of(*text)) {
      std::string_view t = core::trim(line);
      // Other lines are passed over without an error and don't count towards the limit.
      if (!t.starts_with("http://") && !t.starts_with("https://")) continue;
      // Tested before adding, with `urls` already counted: with a limit of 3 and two `urls`, the
      // first good line fits and the second refuses the whole request.
      if (list.size() >= limit) return core::fail(message(too_many));
      list.emplace_back(t);
    }
  }
  if (list.empty()) return core::fail(message("Pega al menos una URL válida (http/https)."));
  return sitemap_reply(config, list);
}

}  // namespace

std::expected<RunWebToolRequest, std::string> read_web_tool_request(const Json& value) {
  auto refused = [](const core::AppError& e) { return std::unexpected(e.text()); };
  // Comes first, as the reads below look up keys in `value`.
  if (auto ok = core::expect_struct(value, "RunWebToolRequest"); !ok) return refused(ok.error());
  RunWebToolRequest r;
  if (auto ok = core::read_text(value, "slug", r.slug, true); !ok) return refused(ok.error());
  // Ties each key to the field it fills; the first one refused ends the reading.
  for (auto [key, slot] : {std::pair{"url", &r.url}, std::pair{"html", &r.html}, std::pair{"input", &r.input}})
    if (auto ok = core::read_text(value, key, *slot); !ok) return refused(ok.error());
  if (auto ok = core::read_texts(value, "urls", r.urls); !ok) return refused(ok.error());
  // A map of any keys: each tool reads the options it knows.
  auto options = core::read_map(value, "options");
  if (!options) return refused(options.error());
  // Two steps: the outer value says the read succeeded, the inner pointer may still be null, and
  // then r.options keeps its default.
  if (*options != nullptr) r.options = **options;
  return r;
}

WebToolsConfig WebToolsConfig::from_environment() {
  WebToolsConfig config;
  config.fetch.bot_site = LUMANTO_BOT_SITE;
  // Without the variable, the port list keeps its default.
  if (const char* ports = std::getenv("LUMANTO_WEB_TEST_LOOPBACK_PORTS"))
    config.fetch.public_loopback_ports = parse_port_list(ports);
  return config;
}

// Slugs must match exactly, case included; an unknown one is named in the error.
core::Result<nlohmann::json> run_web_tool_job(const WebToolsConfig& config, const RunWebToolRequest& request) {
  const std::string& slug = request.slug;
  if (slug == "seo-analyzer") return page_tool(config, request, true);
  if (slug == "extract-meta-tags") return page_tool(config, request, false);
  if (slug == "backlink-checker") return backlinks_tool(config, request);
  if (slug == "sitemap-generator") return sitemap_tool(config, request);
  return core::fail(message("Herramienta web desconocida: " + slug));
}

}  // namespace lumanto::webtools
