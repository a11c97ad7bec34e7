// The SEO analysis: figures, the nine checks, the score and the report.
#include "webtools/seo.h"

#include <gtest/gtest.h>

namespace lumanto::webtools {
namespace {

// The page as the tools receive it.
HtmlDocument parsed(std::string_view page) { return HtmlDocument::parse(page).value(); }

// Passes the nine checks when served over HTTPS with status 200. The empty alt is deliberate: the
// attribute has to exist, not to have text.
constexpr std::string_view kPerfect =
    "<!doctype html><html lang=\"es\"><head><title>Una página de ejemplo bien titulada</title>"
    "<meta name=\"description\" content=\"Descripción\">"
    "<meta name=\"viewport\" content=\"width=device-width\">"
    "<link rel=\"canonical\" href=\"https://ejemplo.es/\"></head>"
    "<body><h1>Diseño</h1><img src=\"a.png\" alt=\"\"></body></html>";

// Checks are addressed by position, so adding or moving one in the analysis shifts the indexes
// used in these tests.
std::string message(const nlohmann::json& r, std::size_t i) { return r["checks"][i]["message"].get<std::string>(); }

// The title has 35 characters but 36 bytes because of the "á", so the expected message also proves
// that lengths are counted in characters.
TEST(AnalyzeSeo, APerfectPageScores100AndListsNineOks) {
  auto r = analyze_seo(parsed(kPerfect), "https://ejemplo.es/", 200);
  EXPECT_EQ(r["score"], 100);
  EXPECT_EQ(r["summary"]["score"], 100);
  const std::string text = r["text"];
  EXPECT_TRUE(text.starts_with("Análisis SEO — https://ejemplo.es/\nPuntuación: 100/100\n\n"
                               "Título: Una página de ejemplo bien titulada\nDescripción: Descripción\n"
                               "Palabras (aprox.): "))
      << text;
  EXPECT_TRUE(text.ends_with("  [OK] Idioma HTML: Atributo lang definido\n  [OK] Respuesta HTTP: Código HTTP 200"));
  std::size_t oks = 0;
  // Restarting one past the last match moves the search on; starting at the match itself would
  // find it forever.
  for (std::size_t at = text.find("  [OK] "); at != std::string::npos; at = text.find("  [OK] ", at + 1)) ++oks;
  EXPECT_EQ(oks, 9u);
  EXPECT_EQ(message(r, 0), "Presente — 35 caracteres (ideal 30–60)");
  // Keys in byte order, as the interface's readers and the report expect.
  EXPECT_EQ(r.dump().substr(0, 11), "{\"checks\":[");
  EXPECT_EQ(r["checks"][0].dump().substr(0, 12), "{\"message\":\"");
}

// Each row checks the total score and one message, chosen by its index: 0 title, 1 description, 2
// H1, 3 alt, 4 HTTPS, 8 HTTP status.
TEST(AnalyzeSeo, ChecksAndScoresTable) {
  struct Case {
    std::string_view page, address;
    std::uint16_t status;
    std::uint32_t score;
    std::size_t check;
    std::string_view message;
  };
  // The scores can be read as differences. With no title, HTTPS lifts 23 to 31; adding a title
  // lifts 31 to 46, even when it is shorter than the ideal; status 404 lowers 23 to 8. Status 399
  // still scores 23, so errors start at 400. A page without images passes the alt check, while two
  // images lacking alt bring 31 down to 23.
  const Case cases[] = {
      {"<html><body></body></html>", "http://x/", 200, 23, 0, "Falta — 0 caracteres"},
      {"<html><body></body></html>", "http://x/", 200, 23, 1, "Falta — 0 caracteres"},
      {"<title>Canción</title>", "https://x/", 200, 46, 0, "Presente — 7 caracteres (ideal 30–60)"},
      {"<h1>a</h1><h1>b</h1>", "https://x/", 200, 31, 2, "2 H1 encontrado(s) — ideal: 1"},
      {"<p>sin</p>", "https://x/", 200, 31, 2, "0 H1 encontrado(s) — ideal: 1"},
      // As a browser reads them: spaces around "=" still make an alt, data-alt is none, and an
      // "<img" cut off by the end of the page is no tag at all.
      {"<img src=a><img alt=\"\"><IMG ALT=x><img alt = \"x\"><img data-alt=\"x\"><img", "https://x/", 200, 23, 3,
       "2 imagen(es) sin atributo alt de 5"},
      {"<!-- <img src=a> --><script>'<img src=b>'</script><img src=c alt=c>", "https://x/", 200, 31, 3,
       "0 imagen(es) sin atributo alt de 1"},
      {"<title>t</title>", "HTTPS://X/", 200, 46, 4, "Sitio servido por HTTPS"},
      {"", "http://x/", 200, 23, 4, "Usa HTTP — preferible HTTPS"},
      {"", "http://x/", 404, 8, 8, "Código HTTP 404"},
      {"", "http://x/", 399, 23, 8, "Código HTTP 399"},
  };
  for (const auto& c : cases) {
    auto r = analyze_seo(parsed(c.page), c.address, c.status);
    EXPECT_EQ(r["score"], c.score) << c.page;
    EXPECT_EQ(message(r, c.check), c.message) << c.page;
  }
}

// An empty address fails the HTTPS check and nothing else, which takes 100 down to 92.
TEST(AnalyzeSeo, PastedPageWithoutAddress) {
  std::string page(kPerfect);
  page += "<a href=\"https://otro.example/\">x</a>";
  auto r = analyze_seo(parsed(page), "", 200);
  EXPECT_EQ(r["score"], 92);
  EXPECT_EQ(r["summary"]["url"], "");
  EXPECT_TRUE(r["text"].get<std::string>().starts_with("Análisis SEO — \n"));
  EXPECT_EQ(message(r, 4), "Usa HTTP — preferible HTTPS");
  // Without an address there is no host to compare with, so even the absolute link added above is
  // left out of the three counts.
  EXPECT_EQ(r["summary"]["links"], nlohmann::json({{"external", 0}, {"internal", 0}, {"nofollow", 0}}));
  EXPECT_EQ(r["summary"]["status_code"], 200);
}

// The numbers inside the anchors mark the ten that count. External are 5, 6 and 8: a subdomain is
// another host. The other seven are internal, including 4, since hosts compare without case, and
// the upper-case MAILTO. The nofollow pair is 8 and 9, the latter by the value of its data-x
// attribute. An area element is not a link here.
TEST(AnalyzeSeo, LinksByHost) {
  const std::string page =
      "<a href=\"/raiz\">1</a><a href=\"rel\">2</a><a href=\"?q=1\">3</a>"
      "<a href=\"https://SITIO.example/x\">4</a><a href=\"https://blog.sitio.example/\">5</a>"
      "<a href=\"//otro.example/p\">6</a><a href=\"#frag\">no</a><a href=\"mailto:a@b\">no</a>"
      "<a href=\"tel:1\">no</a><a href=\"javascript:void(0)\">no</a><a href=\"MAILTO:a@b\">7</a>"
      "<a rel=\"nofollow\" href=\"https://otro.example/\">8</a><a href=\"/y\" data-x=\"NoFollow\">9</a>"
      "<A\nHREF='/z'>10</A><area href=\"/no\">";
  auto r = analyze_seo(parsed(page), "https://sitio.example/carpeta/pagina", 200);
  EXPECT_EQ(r["summary"]["links"], nlohmann::json({{"external", 3}, {"internal", 7}, {"nofollow", 2}}));
}

// The seven words are unodos, tres, cuatro, diseño, x, y and z. Heading text counts as words too,
// and heading levels that do not occur are still reported, as zero.
TEST(AnalyzeSeo, WordsAndHeadings) {
  auto r = analyze_seo(parsed("<p>uno</p><p>dos</p> tres cuatro diseño <h2>x</h2> <h2>y</h2> <h6>z</h6>"), "", 200);
  // "unodos" is one word: the tags go without a separator.
  EXPECT_EQ(r["summary"]["word_count"], 7);
  EXPECT_EQ(r["summary"]["headings"],
            nlohmann::json({{"h1", 0}, {"h2", 2}, {"h3", 0}, {"h4", 0}, {"h5", 0}, {"h6", 1}}));
}

}  // namespace
}  // namespace lumanto::webtools
