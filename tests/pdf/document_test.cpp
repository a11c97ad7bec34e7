/*
 * Exercises path rules and the load, walk, build and save cycle of PDF documents against real
 * files in temporary folders. Path checks come first and touch no PDF library. The document tests
 * then load corpus or hand-made files and compare page counts and error texts, or build a document
 * in memory, save it and open the result again through separate test helpers, so a mistake shared
 * by writer and reader is less likely to pass. The failed saves also look at the folder
 * afterwards: no temporary file may stay, and an existing output must keep its old bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "pdf/document.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
namespace fs = std::filesystem;

// Normalization works on the text alone: inner "." parts, doubled slashes and a trailing slash go,
// while a leading "./" and ".." stay. Folding "b/.." away would change the target whenever b is a
// symbolic link.
TEST(Paths, NormalizeTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/x/./in.pdf", "/x/in.pdf"},
      {"/docs//out/", "/docs/out"},
      {"./a.pdf", "./a.pdf"},
      {"a/./b/../c.pdf", "a/b/../c.pdf"},
      {"/a\\b.pdf", "/a\\b.pdf"},  // a backslash is part of a Linux file name
      {"//net/x", "/net/x"},
      {"", ""},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::normalize_path(c.in), c.out) << c.in;
}

TEST(Paths, LossyText) {
  // The literal is split after \xB1 because a hex escape takes in following hex digits, and the
  // "a" of "ana" is one.
  EXPECT_EQ(core::lossy_path_text(fs::path("/t/ma\xC3\xB1" "ana.pdf")), "/t/ma\xC3\xB1" "ana.pdf");
  // Byte FF never occurs in UTF-8 and a final C3 lacks its continuation byte; both become EF BF
  // BD, the replacement character, while the valid x between them survives.
  EXPECT_EQ(core::lossy_path_text(fs::path("/t/\xFFx\xC3")), "/t/\xEF\xBF\xBDx\xEF\xBF\xBD");
}

TEST(Paths, ValidatePdfPath) {
  testkit::TempDir dir;
  testpdf::write_file(dir.path() / "IN.PDF", testpdf::simple_pdf(1));
  testpdf::write_file(dir.path() / "in.pdf.txt", "x");
  fs::create_directory(dir.path() / "folder.pdf");
  EXPECT_TRUE(core::validate_pdf_path(dir.path() / "IN.PDF"));
  // The last extension decides, so ".pdf" in the middle of the name is not enough.
  EXPECT_EQ(core::validate_pdf_path(dir.path() / "in.pdf.txt").error().display(),
            "Validation: Solo se permiten archivos .pdf");
  EXPECT_EQ(core::validate_pdf_path(dir.path() / "folder.pdf").error().display(),
            "Validation: La ruta no es un archivo");
  EXPECT_EQ(core::validate_pdf_path(dir.path() / "none.pdf").error().display(),
            "Validation: El archivo no existe: " + (dir.path() / "none.pdf").string());
}

TEST(Document, LoadErrorsNameThePath) {
  testkit::TempDir dir;
  fs::path bad = dir.path() / "bad.pdf";
  testpdf::write_file(bad, "this is not a pdf at all");
  auto r = pdf::load_pdf_document(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::AppError::Kind::Pdf);
  EXPECT_TRUE(r.error().text().starts_with("No se pudo abrir " + bad.string() + ": ")) << r.error().text();
  // The library's detail follows, without its own copy of the path.
  EXPECT_EQ(r.error().text().find(bad.string(), 20), std::string::npos) << r.error().text();
}

TEST(Document, PageCountsOfTheTreeShapes) {
  struct Case {
    const char* file;
    std::size_t pages;
  };
  // The walk survives loops and direct pages and never fails.
  const Case cases[] = {{"minimal.pdf", 1},       {"11-pages.pdf", 11},    {"empty.pdf", 0},
                        {"pages-loop.pdf", 1},    {"direct-pages.pdf", 2}, {"lin-special.pdf", 5},
                        {"rotated.pdf", 20},      {"deep-pages.pdf", 0},   {"duplicate-page-inherited.pdf", 2},
                        {"no-pages-types.pdf", 1}};
  for (const auto& c : cases) {
    auto doc = pdf::load_pdf_document(testpdf::corpus_dir() / c.file);
    ASSERT_TRUE(doc) << c.file << ": " << doc.error().text();
    EXPECT_EQ(pdf::list_pdf_pages(*doc).size(), c.pages) << c.file;
  }
}

TEST(Document, BuildPageTreeAndSaveAsVersion15) {
  testkit::TempDir dir;
  auto doc = pdf::new_pdf_document();
  std::vector<QPDFObjectHandle> pages;
  for (int i = 0; i < 3; ++i) {
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    // The heights 100, 101 and 102 mark the pages, so the check after reopening proves their order
    // as well as their number.
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 100 " + std::to_string(100 + i) + "]"));
    pages.push_back(doc.qpdf().makeIndirectObject(page));
  }
  pdf::build_page_tree(doc, pages);
  // Neither "new" nor "sub" exists yet, so saving has to create both.
  fs::path out = dir.path() / "new" / "sub" / "out.pdf";
  ASSERT_TRUE(pdf::save_pdf_document(doc, out));
  auto q = testpdf::open_pdf(out);
  EXPECT_EQ(q->getPDFVersion(), "1.5");
  auto node = q->getRoot().getKey("/Pages");
  EXPECT_EQ(node.getKey("/Count").getIntValue(), 3);
  auto kids = node.getKey("/Kids");
  ASSERT_EQ(kids.getArrayNItems(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kids.getArrayItem(i).getKey("/MediaBox").getArrayItem(3).getIntValue(), 100 + i);
    EXPECT_EQ(kids.getArrayItem(i).getKey("/Parent").getObjGen(), node.getObjGen());
  }
  // No temp file is left beside the output.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);
}

TEST(Document, SaveOverAFolderFailsAndLeavesNoTemp) {
  testkit::TempDir dir;
  fs::path out = dir.path() / "out.pdf";
  fs::create_directory(out);
  auto doc = pdf::new_pdf_document();
  auto r = pdf::save_pdf_document(doc, out);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("PDF: No se pudo guardar: ")) << r.error().display();
  // The single entry left is the folder out.pdf itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Document, FailedSaveKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  testkit::TempDir dir;
  fs::path out = dir.path() / "ro" / "out.pdf";
  fs::create_directory(out.parent_path());
  testpdf::write_file(out, "old");
  // Without write permission on the folder no entry can be created or replaced, though out.pdf
  // itself stays writable. A save that wrote straight into the old file would therefore succeed
  // and fail this test.
  fs::permissions(out.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto doc = pdf::new_pdf_document();
  auto r = pdf::save_pdf_document(doc, out);
  // Permissions come back before the first ASSERT, which returns on failure and would leave a
  // folder whose contents cannot be deleted.
  fs::permissions(out.parent_path(), fs::perms::owner_all);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "PDF: No se pudo guardar: Permission denied");
  EXPECT_EQ(testpdf::read_file(out), "old");
}
