// Web tools, each figure beside its peer or limit from the same run:
//  - every input of the web-platform-tests URL table parsed with its base,
//    10,000 rounds, against Node's built-in URL and the npm whatwg-url package
//    (bench/url_parse.mjs);
//  - a crawl of a 30-page site on 127.0.0.1 (all within two links) against
//    `wget --spider -r -l 2` of the same site;
//  - the SEO analysis of a 2 MiB page and of a 2 MiB hostile page against the
//    100 ms limit.
// Run from the build's bench folder: webtools_bench <repository root>.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <tuple>

#include <gumbo.h>
#include <string>
#include <vector>

#include "core/url.h"
#include "lib/figure.h"
#include "lib/timing.h"
#include "support/test_peer.h"
#include "support/url_table.h"
#include "webtools/crawl.h"
#include "webtools/fetch.h"
#include "webtools/seo.h"

namespace fs = std::filesystem;
using namespace lumanto;
using bench::Clock;
using bench::median_ms;
using bench::ms_since;

namespace {

std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  return out;
}

void url_parsing(const fs::path& root) {
  constexpr int kRounds = 10000;
  const fs::path table = root / "tests" / "fixtures" / "url" / "urltestdata.json";
  struct Case {
    std::string input;
    std::optional<std::string> base;
  };
  std::vector<Case> cases;
  for (const Json& c : testkit::load_url_table(table)) {
    if (!c.is_object()) continue;
    cases.push_back({c["input"].get<std::string>(),
                     c["base"].is_null() ? std::nullopt : std::optional<std::string>(c["base"].get<std::string>())});
  }
  std::size_t sink = 0;
  auto round = [&] {
    for (const Case& c : cases) {
      // As `new URL(input, base)`: the base is parsed too, every time.
      std::optional<core::Url> u;
      if (c.base) {
        auto base = core::parse_url(*c.base);
        if (base) u = core::parse_url(c.input, *base);
      } else {
        u = core::parse_url(c.input);
      }
      sink += u ? u->href().size() : 1;
    }
  };
  for (int i = 0; i < 200; ++i) round();
  auto t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) round();
  const double ours = ms_since(t0);
  if (sink == 0) std::printf("nothing parsed\n");

  const std::string peers =
      run_command("node " + (root / "bench" / "url_parse.mjs").string() + " " + table.string() + " " +
                  std::to_string(kRounds));
  double node = 0, whatwg = 0;
  std::sscanf(peers.c_str(), "%lf %lf", &node, &whatwg);
  std::printf("URL parsing, %zu inputs with their base x %d rounds:\n", cases.size(), kRounds);
  std::printf("  ours           %8.0f ms\n", ours);
  std::printf("  Node URL       %8.0f ms   ours/Node       %.2f (target at most 1.0)\n", node, node > 0 ? ours / node : 0);
  std::printf("  whatwg-url     %8.0f ms   ours/whatwg-url %.3f (target at most 0.1)\n", whatwg,
              whatwg > 0 ? ours / whatwg : 0);
  const std::string what = "URL parsing, " + std::to_string(cases.size()) + " inputs x " + std::to_string(kRounds);
  bench::record_figure({.what = what, .value = ours, .unit = "ms", .target = "<=1.0x", .peer = "Node URL", .peer_value = node > 0 ? node : -1});
  bench::record_figure({.what = what, .value = ours, .unit = "ms", .target = "<=0.1x", .peer = "npm whatwg-url",
                        .peer_value = whatwg > 0 ? whatwg : -1});
}

void crawl() {
  testkit::TestPeer site(testkit::TestPeer::Scheme::Http);
  auto page = [](int from, int to) {
    std::string html = "<html><body>";
    for (int i = from; i <= to; ++i) html += "<a href=\"/p" + std::to_string(i) + "\">p" + std::to_string(i) + "</a> ";
    return html + "</body></html>";
  };
  // The home page links to p1..p9, each of which links to p10..p29: 30 pages within two links.
  const std::string home = page(1, 9), middle = page(10, 29), leaf = "<html><body>hoja</body></html>";
  site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) { res.set_content(home, "text/html"); });
  site.server().Get(R"(/p(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::stoi(req.matches[1]) < 10 ? middle : leaf, "text/html");
  });
  // Without it a kept connection waits on delayed acknowledgements (40 ms a page for wget).
  site.server().set_tcp_nodelay(true);
  site.start();
  webtools::FetchSettings settings;
  settings.bot_site = "https://lumanto.app";
  settings.public_loopback_ports = {static_cast<std::uint16_t>(site.port())};
  const webtools::PageFetcher fetch = [&](std::string_view a, bool k) { return webtools::fetch_page(settings, a, k); };
  std::size_t listed = 0;
  const double ours = median_ms(7, [&] { listed = webtools::crawl_site(fetch, site.base_url() + "/", 30).size(); });
  const fs::path dir = fs::temp_directory_path() / "lumanto-wget-bench";
  const std::string wget = "wget --spider -r -l 2 -q -e robots=off -nd -P " + dir.string() + " " + site.base_url() + "/";
  const double peer = median_ms(7, [&] { run_command(wget + " 2>/dev/null"); });
  fs::remove_all(dir);
  std::printf("Crawl of a 30-page loopback site (%zu pages listed), median of 7:\n", listed);
  std::printf("  ours           %8.1f ms\n", ours);
  std::printf("  wget --spider  %8.1f ms   ours/wget %.2f (target at most 1.5)\n", peer, ours / peer);
  bench::record_figure({.what = "crawl of a 30-page loopback site", .value = ours, .unit = "ms", .target = "<=1.5x",
                        .peer = "wget --spider -r -l 2", .peer_value = peer});
}

// The parser alone on the same bytes, with its own allocator and nothing cut:
// the floor of every analysis.
double bare_parse_ms(const std::string& text, int runs) {
  return median_ms(runs, [&] {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  });
}

void seo() {
  std::string page = "<!doctype html><html lang=\"es\"><head><title>Una página grande de pruebas</title>"
                     "<meta name=\"description\" content=\"Descripción\"></head><body>";
  while (page.size() < 2 * 1024 * 1024)
    page += "<p>Diseño de páginas web con <a href=\"/ruta/x\">enlaces</a>, <b>texto</b> e <img src=\"a.png\" "
            "alt=\"x\"> imágenes.</p>\n";
  std::string hostile;
  while (hostile.size() < 2 * 1024 * 1024) hostile += "<a <a ";
  // Tags of 256 distinct attributes each, every one within the per-tag bound.
  std::string crowded, tag = "<a";
  for (int i = 0; i < 256; ++i) tag += " b" + std::to_string(i);
  tag += ">";
  while (crowded.size() < 2 * 1024 * 1024) crowded += tag;
  std::printf("SEO analysis, median of 5, beside the bare parse of the same page (limit 100 ms, or 1.1x the bare "
              "parse where that is slower):\n");
  for (auto [name, text, bare_runs] : {std::tuple{"2 MiB page", &page, 5}, std::tuple{"2 MiB \"<a <a <a\" page", &hostile, 1},
                                       std::tuple{"2 MiB page of 256-attribute tags", &crowded, 1}}) {
    // Parsing is part of every analysis the user asks for.
    const double t = median_ms(5, [&] {
      auto doc = webtools::HtmlDocument::parse(*text);
      if (doc) webtools::analyze_seo(*doc, "https://ejemplo.es/", 200);
    });
    const double bare = bare_parse_ms(*text, bare_runs);
    const double limit = std::max(100.0, 1.1 * bare);
    std::printf("  %-34s %8.1f ms   bare parse %8.1f ms   ours/bare %.2f (limit %.1f ms)\n", name, t, bare, t / bare, limit);
    bench::record_figure({.what = std::string("SEO analysis of a ") + name, .value = t, .unit = "ms",
                          .target = bare * 1.1 > 100 ? "<=1.1x" : "<100", .peer = "bare gumbo parse", .peer_value = bare, .floor = true});
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  seo();
  crawl();
  url_parsing(root);
  return 0;
}
