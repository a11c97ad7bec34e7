/*
 * Runs the text code on the PDF files in the fixtures directory and not on built documents. One
 * test walks the whole directory, extracting plain text and then the text runs of the pages.
 * Another looks for known words in named files. The last stamps page numbers on a document, saves
 * it and extracts the text again, so stamping, writing and reading are tested together.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <fstream>
#include <sstream>
#include <string>

#include "pdf/document.h"
#include "pdf/text/plain_text.h"
#include "pdf/text/stamping.h"
#include "pdf/text/text_runs.h"
#include "support/temp_home.h"

namespace lumanto::pdf::text {
namespace {

std::filesystem::path fixtures() { return testkit::fixtures_dir() / "pdf"; }

std::string read_file(const std::filesystem::path& p) {
  // Binary mode matters, because line ending conversion would shift the byte offsets that a PDF's
  // cross-reference table relies on.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every page of every fixture gives runs or nothing, and the whole text or a
// clear error; none of them may crash or hang the engine.
TEST(RealPdfs, EveryFixtureGivesRunsOrAClearError) {
  std::size_t files = 0, with_runs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures())) {
    if (entry.path().extension() != ".pdf") continue;
    ++files;
    const std::string name = entry.path().filename().string();
    const std::string bytes = read_file(entry.path());
    auto text = safe_extract_text(bytes);
    if (!text) {
      // A fixture may fail to give text, but the error must be of kind Pdf, since its bytes were
      // already read here.
      EXPECT_EQ(text.error().kind(), core::AppError::Kind::Pdf) << name;
    }

    QPDF doc;
    // Damaged fixtures would otherwise fill the test output with qpdf's warnings.
    doc.setSuppressWarnings(true);
    try {
      // QPDF reads from this memory without copying it, so bytes must outlive doc. It is declared
      // earlier and is therefore destroyed later.
      doc.processMemoryFile(name.c_str(), bytes.data(), bytes.size(), "");
      // The cache is shared by the pages of one document and made anew for the next, as object
      // numbers mean nothing outside their own file.
      FontCache cache;
      for (auto& page : QPDFPageDocumentHelper(doc).getAllPages()) {
        PageTextRuns runs = extract_text_runs(doc, page.getObjectHandle().getObjGen(), &cache);
        if (!runs.runs.empty()) ++with_runs;
        for (const auto& run : runs.runs) EXPECT_FALSE(run.text.empty()) << name;
      }
    } catch (const std::exception&) {
      // Documents qpdf can't open or walk are the loader's errors, not ours.
    }
  }
  // These minimums catch a wrong or empty directory, and an extraction that finds nothing. Without
  // them the loop would pass in silence.
  EXPECT_GT(files, 20u);
  EXPECT_GT(with_runs, 10u);
}

TEST(RealPdfs, KnownTexts) {
  struct Case {
    const char* file;
    const char* contains;
  };
  // An empty search text is found in whatever string comes back, so for V4-aes.pdf the case just
  // requires that extraction succeeds.
  const Case cases[] = {
      {"minimal.pdf", "Potato"},
      {"11-pages.pdf", "Original page 11"},
      {"minimal-signed-restricted.pdf", "Tlibnekreb Jay"},
      {"nested-form-xobjects-inline-images.pdf", "FX2"},
      {"utf16le.pdf", "Potato"},
      {"V4-aes.pdf", ""},
  };
  for (const auto& c : cases) {
    auto text = extract_pdf_text_file(fixtures() / c.file);
    ASSERT_TRUE(text) << c.file << ": " << text.error().display();
    EXPECT_NE(text->find(c.contains), std::string::npos) << c.file << ": " << *text;
  }
  auto locked = extract_pdf_text_file(fixtures() / "20-pages.pdf");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().display().rfind("PDF: No se pudo extraer texto: ", 0), 0u) << locked.error().display();
}

TEST(RealPdfs, StampEveryPageOfARealDocument) {
  testkit::TempDir dir;
  QPDF doc;
  doc.setSuppressWarnings(true);
  doc.processFile((fixtures() / "11-pages.pdf").c_str());
  auto pages = QPDFPageDocumentHelper(doc).getAllPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string label = std::to_string(i + 1) + " / " + std::to_string(pages.size());
    ASSERT_TRUE(stamp_text_on_page(doc, pages[i].getObjectHandle().getObjGen(), label, 280, 24, 10));
  }
  // The "./" makes this path differ in spelling from the one read back below, though both name the
  // same file.
  ASSERT_TRUE(pdf::write_pdf_file(doc, dir.path() / "./numerado.pdf"));
  auto text = extract_pdf_text_file(dir.path() / "numerado.pdf");
  ASSERT_TRUE(text);
  // The label of the last page and the original text of page 4 must both be there, so stamping
  // adds to a page and doesn't replace its content.
  EXPECT_NE(text->find("11 / 11"), std::string::npos) << *text;
  EXPECT_NE(text->find("Original page 4"), std::string::npos);
}

}  // namespace
}  // namespace lumanto::pdf::text
