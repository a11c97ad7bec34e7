/*
 * Checks the tools that draw on top of existing pages: signature, watermark and page numbers. Most
 * tests send a small PDF through run_tool and examine the result in two ways, by extracting its
 * text and by counting dark pixels where the stamp belongs, since text can be present yet
 * invisible. The last tests call the placement and label functions directly and compare numbers
 * and strings.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <optional>

#include "pdf/job_fixture.h"
#include "pdf/tools/annotate/sign.h"
#include "pdf/tools/annotate/watermark.h"
#include "support/pdf_builder.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// Page 1 is plain; page 2 leaves white fill, a doubled scale and the
// invisible text mode behind, as OCR'd scans do.
std::string two_page_pdf() {
  std::string plain = "BT /F1 24 Tf 72 700 Td (Plain) Tj ET";
  // With the doubled scale, 36 350 at size 12 lands at 72 700 with size 24, like page 1. No q/Q
  // encloses these operators, so a stamp appended without resetting the state would be white,
  // twice as large and invisible.
  std::string scan = "1 1 1 rg 2 0 0 2 0 0 cm BT /F1 12 Tf 36 350 Td (Hidden) Tj ET 3 Tr";
  auto stream = [](const std::string& c) {
    return "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream";
  };
  return testpdf::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] /MediaBox [0 0 612 792] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
      stream(plain),
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 7 0 R >>",
      stream(scan),
  });
}

std::string without_space(std::string s) {
  // std::isspace is undefined for negative values, which a char of a UTF-8 text can have, hence
  // the cast.
  std::erase_if(s, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  return s;
}

class StampsTest : public testpdf::PdfJobTest {
 protected:
  fs::path input() {
    fs::path in = dir.path() / "in.pdf";
    testpdf::write_file(in, two_page_pdf());
    return in;
  }
};

}  // namespace

TEST_F(StampsTest, StampsAreVisibleOnEveryPage) {
  fs::path in = input();
  struct Case {
    std::string slug;
    Json options;
    std::vector<std::string> texts;  // per page
    int below;                       // grey level that counts
    std::array<int, 4> area;         // where the stamp is drawn
  };
  const Case cases[] = {
      {"sign-pdf", {{"text", "  Ana  "}}, {"Firmado: Ana", "Firmado: Ana"}, 128, {60, 40, 200, 64}},
      {"sign-pdf", Json::object(), {"Firmado con Lumanto", "Firmado con Lumanto"}, 128, {60, 40, 200, 64}},
      {"page-numbers-pdf", Json::object(), {"1 / 2", "2 / 2"}, 128, {270, 18, 330, 38}},
      // 20 % of the gradient over white is light, but never white.
      {"watermark-pdf", {{"text", " BORRADOR "}}, {"BORRADOR", "BORRADOR"}, 250, {250, 340, 360, 450}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    fs::path out = dir.path() / (c.slug + ".pdf");
    // Page 2 has nothing darker than 250 in this area beforehand, so the pixels counted there
    // later come from the stamp.
    ASSERT_EQ(testpdf::pixels_below(in, 2, 250, c.area[0], c.area[1], c.area[2], c.area[3]), 0);
    Json last = run_tool(c.slug, {in.string()}, out.string(), c.options);
    ASSERT_EQ(last["status"], "completed") << last.dump();
    EXPECT_EQ(last["output_paths"], Json::array({out.string()}));
    for (int page = 1; page <= 2; ++page) {
      // Rotated text comes out a letter a line: compared without white space.
      std::string text = without_space(testpdf::pdftotext_page(out, page));
      EXPECT_NE(text.find(without_space(c.texts[page - 1])), std::string::npos) << page << ": " << text;
      // Extracted text alone would pass for white or invisible stamps; more than 20 dark pixels
      // must be there too.
      EXPECT_GT(testpdf::pixels_below(out, page, c.below, c.area[0], c.area[1], c.area[2], c.area[3]), 20)
          << "page " << page;
    }
    // The page's own text stays where it was.
    EXPECT_NE(testpdf::pdftotext_page(out, 1).find("Plain"), std::string::npos);
  }
}

TEST_F(StampsTest, SignDropsWhatWinAnsiLacksWhileWatermarkRefusesIt) {
  fs::path in = input(), signed_out = dir.path() / "s.pdf", marked = dir.path() / "w.pdf";
  // "Ω" is dropped and the space before it trimmed, so the label ends in "Ana".
  Json sign = run_tool("sign-pdf", {in.string()}, signed_out.string(), {{"text", "Ana Ω"}});
  ASSERT_EQ(sign["status"], "completed") << sign.dump();
  EXPECT_NE(testpdf::pdftotext_page(signed_out, 1).find("Firmado: Ana"), std::string::npos);
  Json mark = run_tool("watermark-pdf", {in.string()}, marked.string(), {{"text", "ΩaΩβ"}});
  // Each missing character is listed once, in order of appearance: "ΩaΩβ" gives "Ωβ".
  EXPECT_EQ(mark["error"], "Validation: La marca de agua no puede dibujar estos caracteres: Ωβ");
  EXPECT_FALSE(fs::exists(marked));
}

TEST_F(StampsTest, AMissingInputWritesNothing) {
  fs::path out = dir.path() / "o.pdf", missing = dir.path() / "none.pdf";
  for (const char* slug : {"sign-pdf", "watermark-pdf", "page-numbers-pdf"}) {
    Json last = run_tool(slug, {missing.string()}, out.string(), {{"text", "x"}});
    EXPECT_EQ(last["error"], "Validation: El archivo no existe: " + missing.string()) << slug;
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(StampsTest, WatermarkingTwiceReusesItsResources) {
  fs::path in = dir.path() / "one.pdf", once = dir.path() / "once.pdf", twice = dir.path() / "twice.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  ASSERT_EQ(run_tool("watermark-pdf", {in.string()}, once.string(), {{"text", "A"}})["status"], "completed");
  ASSERT_EQ(run_tool("watermark-pdf", {once.string()}, twice.string(), {{"text", "B"}})["status"], "completed");
  auto q = testpdf::open_pdf(twice);
  int patterns = 0, states = 0;
  // Both runs together must leave one pattern and one graphics state, so the second run uses those
  // of the first.
  for (auto& o : q->getAllObjects()) {
    if (!o.isDictionary()) continue;
    if (o.getKey("/PatternType").isInteger()) ++patterns;
    if (o.getKey("/Type").isNameAndEquals("/ExtGState")) ++states;
  }
  EXPECT_EQ(patterns, 1);
  EXPECT_EQ(states, 1);
  std::string content = testpdf::page_content(q->getAllPages().at(0));
  // The pattern has to be used twice in the content: sharing resources must not replace the first
  // watermark.
  std::size_t first = content.find("/LmWmRamp scn");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(content.find("/LmWmRamp scn", first + 1), std::string::npos);
  EXPECT_NE(content.find("/LmWmAlpha gs"), std::string::npos);
  EXPECT_NE(content.find("/LmHelvB"), std::string::npos);
}

TEST(WatermarkPlacement, AngleSizeAndCentre) {
  auto centre = [](const pdf::WatermarkPlacement& p, std::string_view text) {
    const auto& m = p.matrix;
    double length = pdf::watermark_text_ems(text) * p.size, height = 0.718 * p.size;
    // Moves from the text origin by half the length and half the height along the rotated axes.
    // The matrix is taken as a pure rotation, so m[1] and m[0] serve for the second axis as well.
    return std::pair{m[4] + m[0] * length / 2 - m[1] * height / 2, m[5] + m[1] * length / 2 + m[0] * height / 2};
  };
  auto a4 = pdf::place_watermark(std::array<float, 4>{0, 0, 595, 842}, "BORRADOR");
  // The text follows the page diagonal: atan(842 / 595) is about 54.75 degrees.
  EXPECT_NEAR(a4.angle * 180 / M_PI, 54.76, 0.01);
  auto [cx, cy] = centre(a4, "BORRADOR");
  EXPECT_NEAR(cx, 297.5, 1e-6);
  EXPECT_NEAR(cy, 421, 1e-6);

  // The corners come in reverse order and must be sorted: the box runs from 100 to 500 and from
  // 100 to 700, so its centre is 300, 400.
  auto offset = pdf::place_watermark(std::array<float, 4>{500, 700, 100, 100}, "X");
  EXPECT_EQ(offset.x0, 100);
  EXPECT_EQ(offset.y0, 100);
  auto [ox, oy] = centre(offset, "X");
  EXPECT_NEAR(ox, 300, 1e-6);
  EXPECT_NEAR(oy, 400, 1e-6);

  // No box, or one only half a point wide, falls back to 612 x 792 at the origin.
  for (auto box : {std::optional<std::array<float, 4>>{}, std::optional(std::array<float, 4>{0, 0, 0.5f, 800})}) {
    auto p = pdf::place_watermark(box, "X");
    EXPECT_EQ(p.width, 612);
    EXPECT_EQ(p.height, 792);
    EXPECT_EQ(p.x0, 0);
  }
  // The sum for "i" is raised to a minimum of 0.3, which keeps the size from growing without bound
  // for narrow text.
  EXPECT_DOUBLE_EQ(pdf::watermark_text_ems("i"), 0.3);
  EXPECT_DOUBLE_EQ(pdf::watermark_text_ems("AW m"), (722 + 944 + 278 + 889) / 1000.0);
  EXPECT_DOUBLE_EQ(pdf::watermark_text_ems("é"), 0.584);
  // Filling the diagonal of about 1001 points with 0.3 em would take a size above 3300, so the
  // size needs an upper limit.
  EXPECT_LT(pdf::place_watermark(std::array<float, 4>{0, 0, 612, 792}, "i").size, 1000);
  // The lower limit wins on a tiny page, even though eight capitals at size 8 are longer than its
  // 14-point diagonal.
  EXPECT_EQ(pdf::place_watermark(std::array<float, 4>{0, 0, 10, 10}, "BORRADOR").size, 8);
}

TEST(SignatureLabel, TrimmedTextOrTheDefault) {
  // Trimming covers line breaks as well as spaces; text that is empty afterwards gets the default
  // label.
  EXPECT_EQ(pdf::signature_label("  Ana \n"), "Firmado: Ana");
  EXPECT_EQ(pdf::signature_label(""), "Firmado con Lumanto");
  EXPECT_EQ(pdf::signature_label("   "), "Firmado con Lumanto");
}
