/*
 * Writes small PDFs to a temporary folder, copies chosen pages into a new document and reopens the
 * result to look at its page tree and references. Most cases go through `extract`, which loads
 * `input`, runs the extraction and returns the reopened output, and then through `kids`, which
 * gives that output's pages in order. Page numbers count from 1, while the PDF text uses object
 * numbers, so pages 1, 2 and 3 of the linked document are objects 4, 5 and 6. Copies are compared
 * by object identity, since equal contents would not show whether an object was shared or
 * duplicated.
 */
#include <gtest/gtest.h>

#include "pdf/document.h"
#include "pdf/page_copy.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// Pages node 2 holds MediaBox, Rotate and Resources; node 3 sits between it
// and the pages. Page 4 has a link to page 6 and an annotation pointing
// back to itself; pages 4 and 5 share the font 7.
std::string linked_pdf() {
  // These 22 bytes are the stream's data and give its /Length; the newline before endstream is not
  // counted.
  std::string c = "BT /F1 12 Tf (x) Tj ET";
  std::string stream = "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream";
  // An object's number is its place in this list, counted from 1, so inserting an entry shifts
  // every reference after it. The annotation's 99 0 R names no object, which makes each copy of
  // page 1 meet a dangling reference too.
  return testpdf::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 3 /MediaBox [0 0 595 842] /Rotate 90 "
      "/Resources << /Font << /F1 7 0 R >> >> >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R] /Count 3 /CropBox [10 10 500 800] >>",
      "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /Annots [9 0 R] >>",
      "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /Rotate 180 /Resources << /Font << /F1 7 0 R >> >> >>",
      "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /MediaBox [0 0 100 100] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream,
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 4 0 R /Dest [6 0 R /Fit] "
      "/A << /S /GoTo /D [5 0 R /Fit] >> /Extra 99 0 R >>",
  });
}

class PageCopyTest : public ::testing::Test {
 protected:
  // Every test starts from the linked document; a test that needs another one overwrites the same
  // file before it calls `extract`.
  void SetUp() override {
    input = dir.path() / "in.pdf";
    testpdf::write_file(input, linked_pdf());
  }
  // The order and repeats of `pages` carry over to the output: {3, 1} puts page 3 first and {1, 1}
  // gives two pages. The file is read at the time of the call, not in SetUp.
  std::unique_ptr<QPDF> extract(std::vector<std::uint64_t> pages) {
    auto doc = pdf::load_pdf_document(input);
    EXPECT_TRUE(doc);
    fs::path out = dir.path() / "out.pdf";
    auto r = pdf::extract_pages_to_pdf(*doc, pages, out);
    EXPECT_TRUE(r) << r.error().text();
    return testpdf::open_pdf(out);
  }
  testkit::TempDir dir;
  fs::path input;
};

// Reads /Kids one level deep and as stored, so it counts on the output having a flat tree; an
// inner Pages node would be returned as if it were a page.
std::vector<QPDFObjectHandle> kids(QPDF& q) {
  std::vector<QPDFObjectHandle> out;
  auto k = q.getRoot().getKey("/Pages").getKey("/Kids");
  for (int i = 0; i < k.getArrayNItems(); ++i) out.push_back(k.getArrayItem(i));
  return out;
}

}  // namespace

// Page 1 has no box, rotation or resources of its own: the CropBox comes from node 3 and the rest
// from node 2. Neither node goes into the output, so a value not written on the page itself would
// be lost.
TEST_F(PageCopyTest, InheritedAttributesBecomeExplicit) {
  auto q = extract({1, 2});
  auto pages = kids(*q);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), "[ 0 0 595 842 ]");
  EXPECT_EQ(pages[0].getKey("/CropBox").unparse(), "[ 10 10 500 800 ]");
  EXPECT_EQ(pages[0].getKey("/Rotate").getIntValue(), 90);
  EXPECT_TRUE(pages[0].getKey("/Resources").getKey("/Font").hasKey("/F1"));
  // The page's own values win over the ancestors'.
  EXPECT_EQ(pages[1].getKey("/Rotate").getIntValue(), 180);
  // The count is that of the new tree, not the 3 that the source nodes claim.
  EXPECT_EQ(q->getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 2);
  EXPECT_EQ(q->getPDFVersion(), "1.5");
}

TEST_F(PageCopyTest, LinksToPagesOutsideTheOutputBecomeNull) {
  auto q = extract({1});
  auto pages = kids(*q);
  ASSERT_EQ(pages.size(), 1u);
  auto annot = pages[0].getKey("/Annots").getArrayItem(0);
  // The annotation of page 1 aims at object 6 through /Dest and at object 5 through its action,
  // and neither page was asked for. Only the page entry of each destination is expected to be
  // null; the annotation itself stays.
  EXPECT_TRUE(annot.getKey("/Dest").getArrayItem(0).isNull());
  EXPECT_TRUE(annot.getKey("/A").getKey("/D").getArrayItem(0).isNull());
  // The back reference points to the copy of its page.
  EXPECT_EQ(annot.getKey("/P").getObjGen(), pages[0].getObjGen());
  // Nothing of the other pages or the source tree came along: page, content,
  // font, annotation and the new tree.
  int page_objects = 0;
  // Goes over all objects rather than the page tree, because a page dragged in through a link or a
  // /Parent would be in the file without being listed in /Kids.
  for (auto& o : q->getAllObjects())
    if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/Page")) ++page_objects;
  EXPECT_EQ(page_objects, 1);
  EXPECT_LE(q->getAllObjects().size(), 7u);
}

TEST_F(PageCopyTest, LinksToPagesInTheOutputPointToTheirCopies) {
  auto q = extract({3, 1});
  auto pages = kids(*q);
  ASSERT_EQ(pages.size(), 2u);
  // Page 1 is second in this output and its link aims at page 3, which is first, so the
  // destination must be the object of pages[0].
  auto annot = pages[1].getKey("/Annots").getArrayItem(0);
  EXPECT_EQ(annot.getKey("/Dest").getArrayItem(0).getObjGen(), pages[0].getObjGen());
  EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), "[ 0 0 100 100 ]");
}

TEST_F(PageCopyTest, SharedObjectsAreCopiedOncePerSource) {
  auto q = extract({1, 2});
  auto pages = kids(*q);
  // Page 1 reaches font 7 through the resources inherited from node 2 and page 2 through its own,
  // yet both must end at one copied object.
  auto f1 = pages[0].getKey("/Resources").getKey("/Font").getKey("/F1");
  auto f2 = pages[1].getKey("/Resources").getKey("/Font").getKey("/F1");
  EXPECT_EQ(f1.getObjGen(), f2.getObjGen());
  EXPECT_EQ(pages[0].getKey("/Contents").getObjGen(), pages[1].getKey("/Contents").getObjGen());
  EXPECT_EQ(testpdf::page_content(pages[0]), "BT /F1 12 Tf (x) Tj ET\n");
}

// An annotation names its page in /P, so two copies of a page cannot share one: a single
// annotation could point back to only one of them.
TEST_F(PageCopyTest, APageTwiceGivesTwoPagesWithTheirOwnAnnotations) {
  auto q = extract({1, 1});
  auto pages = kids(*q);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].getObjGen(), pages[1].getObjGen());
  auto a0 = pages[0].getKey("/Annots").getArrayItem(0);
  auto a1 = pages[1].getKey("/Annots").getArrayItem(0);
  EXPECT_NE(a0.getObjGen(), a1.getObjGen());
  EXPECT_EQ(a0.getKey("/P").getObjGen(), pages[0].getObjGen());
  EXPECT_EQ(a1.getKey("/P").getObjGen(), pages[1].getObjGen());
}

TEST_F(PageCopyTest, MissingReferencesAndDeepNesting) {
  // Wraps the number 1 in 70 arrays, more than the copy follows.
  std::string deep = "1";
  for (int i = 0; i < 70; ++i) deep = "[" + deep + "]";
  // Replaces the document written by SetUp. It has three objects, so 40 0 R refers to nothing and
  // is expected to read as null.
  testpdf::write_file(input, testpdf::build_pdf({
                                 "<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Gone 40 0 R /Deep " +
                                     deep + " >>",
                             }));
  auto q = extract({1});
  auto page = kids(*q)[0];
  EXPECT_TRUE(page.getKey("/Gone").isNull());
  // Level 1 is the value of /Deep; the array at level 64 holds null.
  auto v = page.getKey("/Deep");
  // Each step into an array adds one, so the null inside the array at level 64 is met at level 65.
  // A copy without a depth limit would end at level 71, on the number 1.
  int level = 1;
  while (v.isArray() && v.getArrayNItems() == 1) {
    v = v.getArrayItem(0);
    ++level;
  }
  EXPECT_TRUE(v.isNull());
  EXPECT_EQ(level, 65);
}

TEST_F(PageCopyTest, ExtractionErrors) {
  auto doc = pdf::load_pdf_document(input);
  ASSERT_TRUE(doc);
  auto out = dir.path() / "x.pdf";
  // An empty list and a page past the third are both refused, and neither call may leave a file at
  // `out`.
  EXPECT_EQ(pdf::extract_pages_to_pdf(*doc, {}, out).error().display(), "PDF: No hay páginas de salida");
  EXPECT_EQ(pdf::extract_pages_to_pdf(*doc, {5}, out).error().display(), "Validation: Página 5 no encontrada");
  EXPECT_FALSE(fs::exists(out));
  auto empty = pdf::load_pdf_document(testpdf::corpus_dir() / "empty.pdf");
  ASSERT_TRUE(empty);
  // A document without pages gets its own message, even though page 1 would also be missing from
  // it.
  EXPECT_EQ(pdf::extract_pages_to_pdf(*empty, {1}, out).error().display(), "PDF: El PDF no tiene páginas");
}

TEST_F(PageCopyTest, APageThatIsNotADictionaryIsRefused) {
  auto target = pdf::new_pdf_document();
  auto source = pdf::load_pdf_document(input);
  ASSERT_TRUE(source);
  pdf::PageCopier copier(target, *source, {}, {});
  // Object 8 is the content stream. The copier is called directly because the extraction takes
  // page numbers, which cannot name an object that is not a page.
  auto r = copier.copy_page(source->qpdf().getObject(8, 0));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("PDF: página inválida: ")) << r.error().display();
}
