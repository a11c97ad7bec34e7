/*
 * Runs the page operations on small files and checks the boxes, rotations and contents they write.
 * Successful results are reopened from disk, so what counts is what was saved. Refused input is
 * checked by its full message, category prefix included, and by the absence of an output file.
 * `inherited_pdf` supplies pages that take attributes from their parent node, and plain numbered
 * pages serve where only order or limits matter.
 */
#include <gtest/gtest.h>

#include "pdf/document.h"
#include "pdf/page_ops.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

class PageOpsTest : public ::testing::Test {
 protected:
  // Writing under a name already used replaces that file, which the loop over odd angles relies
  // on.
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = dir.path() / name;
    testpdf::write_file(p, bytes);
    return p;
  }
  // Takes the direct /Kids in order, so the outputs must have a flat tree. The handles belong to
  // `q` and must not be used once that document is gone.
  std::vector<QPDFObjectHandle> pages_of(QPDF& q) {
    std::vector<QPDFObjectHandle> out;
    auto k = q.getRoot().getKey("/Pages").getKey("/Kids");
    for (int i = 0; i < k.getArrayNItems(); ++i) out.push_back(k.getArrayItem(i));
    return out;
  }
  testkit::TempDir dir;
};

// A page whose MediaBox and Rotate come from its Pages node.
std::string inherited_pdf(const std::string& rotate) {
  // The shared MediaBox is an indirect object, so finding it takes both the walk up to the parent
  // and a dereference. `rotate` is pasted in as PDF text, which lets a test store a real such as
  // 270.0 or an angle that is no quarter turn.
  return testpdf::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox 5 0 R /Rotate " + rotate + " >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] /Rotate 90.0 >>",
      "[0 0 612 792]",
  });
}

}  // namespace

TEST_F(PageOpsTest, CropUsesTheInheritedBoxAndRefusesBadMargins) {
  fs::path in = write("in.pdf", inherited_pdf("0"));
  fs::path out = dir.path() / "out.pdf";
  // A margin of 24 on 612 by 792 leaves 24 to 612 - 24 = 588 across and 24 to 792 - 24 = 768 up.
  ASSERT_TRUE(pdf::crop_pdf(in, 24, out));
  auto q = testpdf::open_pdf(out);
  auto pages = pages_of(*q);
  EXPECT_EQ(pages[0].getKey("/CropBox").unparse(), "[ 24 24 588 768 ]");
  // Corners stored in reverse are put in order first.
  EXPECT_EQ(pages[1].getKey("/CropBox").unparse(), "[ 24 24 588 768 ]");

  // The limit is strict: half of the shorter side is 612 / 2 = 306, and a margin of exactly 306 is
  // refused because it would leave no width.
  struct Case {
    double margin;
    const char* error;
  };
  const Case cases[] = {
      {-1, "Validation: El margen debe ser un número de puntos mayor o igual que 0"},
      {306, "Validation: El margen de 306 pt es demasiado grande para la página 1 (debe ser menor que la mitad "
            "de su lado más corto)"},
  };
  for (const auto& c : cases) {
    auto r = pdf::crop_pdf(in, c.margin, dir.path() / "bad.pdf");
    ASSERT_FALSE(r) << c.margin;
    EXPECT_EQ(r.error().display(), c.error);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "bad.pdf"));
}

TEST_F(PageOpsTest, RotationErrorsTable) {
  fs::path in = write("in.pdf", testpdf::simple_pdf(10));
  fs::path out = dir.path() / "out.pdf";
  struct Case {
    std::int64_t angle;
    const char* pages;
    const char* error;
  };
  // Without a colon, `pages` is a selection turned by `angle`. With one, it is a list of
  // page:degrees pairs, so a bare 3 among pairs is a format error. A pair is cut at its first
  // colon, hence the reported angle 90:3, and the angle is quoted with its spaces.
  const Case cases[] = {
      {45, "1", "Validation: Ángulo inválido (usa 90, 180 o 270)"},
      {0, "1", "Validation: Indica al menos una página y un giro distinto de 0°."},
      {90, "1-20", "Validation: Rango fuera de límites: 1-20 (1–10)"},
      {90, "1:0", "Validation: Gira al menos una página antes de ejecutar."},
      {90, "1:-180", "Validation: Ángulo inválido (usa 90, 180 o 270)"},
      {90, "1:90:3", "Validation: Ángulo inválido: «90:3»"},
      {90, "x:90", "Validation: Número de página inválido: «x»"},
      {90, "1:90, 3", "Validation: Formato de giro inválido: «3». Usa página:grados (ej. 1:90)."},
      {90, "12:90", "Validation: La página 12 no existe (el PDF tiene 10)."},
      {90, " 1: 9x", "Validation: Ángulo inválido: « 9x»"},
  };
  for (const auto& c : cases) {
    auto r = pdf::rotate_pdf(in, c.angle, c.pages, out);
    ASSERT_FALSE(r) << c.pages;
    EXPECT_EQ(r.error().display(), c.error) << c.pages;
  }
  // As a list of pairs, "all" names no turn and gets the same error as 1:0, whatever its case or
  // outer spaces. In `rotate_pdf` the same word selects every page.
  EXPECT_EQ(pdf::apply_page_rotations(in, " ALL ", out).error().display(),
            "Validation: Gira al menos una página antes de ejecutar.");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PageOpsTest, RotationAddsToTheRotationAsDrawn) {
  // Page 1 inherits Rotate 270 (stored as a real); page 2 has 90.0 of its own.
  fs::path in = write("in.pdf", inherited_pdf("270.0"));
  fs::path out = dir.path() / "out.pdf";
  ASSERT_TRUE(pdf::rotate_pdf(in, 180, "all", out));
  auto q = testpdf::open_pdf(out);
  auto pages = pages_of(*q);
  // 270 + 180 = 450, which is stored as 90; the second page has 90 + 180 = 270.
  EXPECT_EQ(pages[0].getKey("/Rotate").getIntValue(), 90);
  EXPECT_EQ(pages[1].getKey("/Rotate").getIntValue(), 270);

  // The pairs carry their own degrees, so the 90 passed as angle adds nothing. Repeated pairs for
  // a page add up, and -90 counts as 270.
  ASSERT_TRUE(pdf::rotate_pdf(in, 90, "2:-90, 1:90,1:90", out));
  // Assigning `q` destroys the earlier document, so the page handles must be fetched again before
  // use.
  q = testpdf::open_pdf(out);
  pages = pages_of(*q);
  EXPECT_EQ(pages[0].getKey("/Rotate").getIntValue(), 90);  // 270 + 180
  EXPECT_EQ(pages[1].getKey("/Rotate").getIntValue(), 0);   // 90 + 270

  // An angle that is no quarter turn is drawn upright, and turns from there.
  for (const char* odd : {"45", "135.5", "-30"}) {
    ASSERT_TRUE(pdf::rotate_pdf(write("odd.pdf", inherited_pdf(odd)), 90, "1", out)) << odd;
    q = testpdf::open_pdf(out);
    EXPECT_EQ(pages_of(*q)[0].getKey("/Rotate").getIntValue(), 90) << odd;
  }
}

TEST_F(PageOpsTest, RotateOverTheInputItself) {
  fs::path in = write("in.pdf", testpdf::simple_pdf(3));
  // Input and output are the same path, so all three pages must survive the replacement. Only page
  // 2 changes: -90 is stored as 270, and the others gain no /Rotate key.
  ASSERT_TRUE(pdf::rotate_pdf(in, -90, "2", in));
  auto q = testpdf::open_pdf(in);
  auto pages = pages_of(*q);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_FALSE(pages[0].hasKey("/Rotate"));
  EXPECT_EQ(pages[1].getKey("/Rotate").getIntValue(), 270);
}

TEST_F(PageOpsTest, ReorderAndRepair) {
  fs::path in = write("in.pdf", testpdf::simple_pdf(3));
  fs::path out = dir.path() / "out.pdf";
  // The output has as many pages as the input, so the count alone would not show that page 2 was
  // dropped and page 1 repeated; the contents do.
  ASSERT_TRUE(pdf::reorder_pdf_pages(in, "3,1,1", out));
  auto q = testpdf::open_pdf(out);
  auto pages = pages_of(*q);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(testpdf::page_content(pages[0]).find("Page 3"), std::string::npos);
  EXPECT_NE(testpdf::page_content(pages[2]).find("Page 1"), std::string::npos);

  ASSERT_TRUE(pdf::repair_pdf(testpdf::corpus_dir() / "bad-xref-entry.pdf", out));
  EXPECT_EQ(testpdf::open_pdf(out)->getPDFVersion(), "1.5");
  // A document without pages is written back as it is.
  ASSERT_TRUE(pdf::repair_pdf(testpdf::corpus_dir() / "empty.pdf", out));
  auto repaired = pdf::load_pdf_document(out);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(pdf::list_pdf_pages(*repaired).size(), 0u);
  // Page 9 is past the end of a 5-page document and is ignored rather than refused.
  EXPECT_EQ(pdf::pages_to_keep(5, {2, 4, 9}), (std::vector<std::uint64_t>{1, 3, 5}));
}
