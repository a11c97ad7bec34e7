/*
 * Merges small PDFs and examines the result as raw qpdf objects rather than as rendered pages. The
 * checks cover page order, attributes a page had inherited from its tree, the message of each
 * refusal, and whether linked pages drag extra copies along. Each test works in its own temporary
 * folder, and some inputs come from the corpus.
 */
#include <gtest/gtest.h>

#include "pdf/document.h"
#include "pdf/tools/merge.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
namespace fs = std::filesystem;

TEST(Merge, PagesInInputOrderWithInheritedAttributes) {
  testkit::TempDir dir;
  // The upper-case extension is deliberate: the .pdf check must ignore case.
  fs::path a = dir.path() / "a.pdf", b = dir.path() / "B.PDF";
  testpdf::write_file(a, testpdf::simple_pdf(3));
  fs::copy_file(testpdf::corpus_dir() / "page-inherit-mediabox.pdf", b);
  // The folder "new" doesn't exist yet, so the merge has to create it.
  fs::path out = dir.path() / "new" / "out.pdf";
  ASSERT_TRUE(pdf::merge_pdfs({a, b, a}, out));
  auto q = testpdf::open_pdf(out);
  auto node = q->getRoot().getKey("/Pages");
  EXPECT_EQ(node.getKey("/Count").getIntValue(), 9);
  auto kids = node.getKey("/Kids");
  // Nine direct kids mean a flat tree: three pages from each input, with the first file used
  // twice. Index 0 is therefore its page 1, and index 8 its page 3 again.
  ASSERT_EQ(kids.getArrayNItems(), 9);
  EXPECT_NE(testpdf::page_content(kids.getArrayItem(0)).find("Page 1"), std::string::npos);
  EXPECT_NE(testpdf::page_content(kids.getArrayItem(8)).find("Page 3"), std::string::npos);
  // Page 2 of the second input inherits its box and resources.
  auto inherited = kids.getArrayItem(4);
  // getKey looks at the page dictionary alone, not at its parents, so both keys must have been
  // copied down onto the page.
  EXPECT_TRUE(inherited.getKey("/MediaBox").isArray());
  EXPECT_TRUE(inherited.getKey("/Resources").isDictionary());
  // Nothing at document level: only Type and Pages in the catalogue.
  EXPECT_EQ(q->getRoot().getKeys(), (std::set<std::string>{"/Pages", "/Type"}));
}

TEST(Merge, ErrorsTable) {
  testkit::TempDir dir;
  fs::path a = dir.path() / "a.pdf", txt = dir.path() / "a.txt", empty = testpdf::corpus_dir() / "empty.pdf";
  testpdf::write_file(a, testpdf::simple_pdf(1));
  testpdf::write_file(txt, "x");
  // The name ends in .pdf so that the refusal can only come from its being a directory.
  fs::create_directory(dir.path() / "folder.pdf");
  struct Case {
    std::vector<fs::path> inputs;
    fs::path output;
    std::string error;
  };
  const Case cases[] = {
      {{a}, dir.path() / "o.pdf", "Validation: Se requieren al menos 2 archivos PDF"},
      {{a, txt}, dir.path() / "o.pdf", "Validation: Solo se permiten archivos .pdf"},
      {{a, dir.path() / "none.pdf"}, dir.path() / "o.pdf",
       "Validation: El archivo no existe: " + (dir.path() / "none.pdf").string()},
      {{a, a}, dir.path() / "folder.pdf", "Validation: La ruta de salida es un directorio"},
      {{empty, empty}, dir.path() / "o.pdf", "PDF: No se encontraron páginas para unir"},
  };
  for (const auto& c : cases) {
    auto r = pdf::merge_pdfs(c.inputs, c.output);
    // The error may only be read from a failed result, so this has to stop the test.
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().display(), c.error);
  }
  // The refusals must leave nothing behind, including the one for inputs without pages.
  EXPECT_FALSE(fs::exists(dir.path() / "o.pdf"));
}

TEST(Merge, LinkedDocumentsDoNotGrowPerPage) {
  // outlines-with-actions links pages to each other; the merge of two copies
  // stays about twice the size of one copy rather than growing per page.
  testkit::TempDir dir;
  fs::path in = testpdf::corpus_dir() / "link-annots.pdf";
  fs::path out = dir.path() / "out.pdf";
  ASSERT_TRUE(pdf::merge_pdfs({in, in}, out));
  EXPECT_LT(fs::file_size(out), 3 * fs::file_size(in));
  auto q = testpdf::open_pdf(out);
  int pages = 0;
  // This walks every object in the file, not just the page tree, so a page copied only because a
  // link points to it is counted too. Two copies of a four-page input give exactly 8.
  for (auto& o : q->getAllObjects())
    if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/Page")) ++pages;
  EXPECT_EQ(pages, 8);
}
