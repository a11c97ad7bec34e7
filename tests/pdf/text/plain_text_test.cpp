/*
 * Runs whole documents through the plain text extraction. Most tests build a PDF in memory with
 * TestDoc, pass its bytes to safe_extract_text and compare the complete string, where line feeds
 * part lines and form feeds part pages. Two tests guard the cost of forms drawn repeatedly, one
 * through the byte count in WorkBudget and one through the document's decoding limit. The rest
 * covers the kinds of error and the cutting of text at a byte limit.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/log.h"
#include "pdf/text/plain_text.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

namespace lumanto::pdf::text {
namespace {

using testpdf::kPlainFont;
using testpdf::TestDoc;

TEST(PlainText, PagesInOrderJoinedByFormFeeds) {
  TestDoc t;
  QPDFObjectHandle f = t.font(kPlainFont);
  t.add_page({"BT /F1 12 Tf 72 700 Td (Hola) Tj 0 -14 Td (mundo) Tj ET"}, {{"F1", f}});
  // The -600 moves the pen right by 0.6 of the font size, wide enough to be read as a space. Mode
  // 3 draws invisible text, which plain extraction still returns.
  t.add_page({"BT /F1 12 Tf 72 700 Td [(dos) -600 (palabras)] TJ 0 -14 Td 3 Tr (oculto) Tj ET"}, {{"F1", f}});
  t.add_page({"0 0 m 10 10 l S"}, {{"F1", f}});
  auto text = safe_extract_text(t.bytes());
  ASSERT_TRUE(text) << text.error().display();
  // The third page has no text but still counts, which is why the result ends with a form feed.
  EXPECT_EQ(*text, "Hola\nmundo\fdos palabras\noculto\f");
}

TEST(PlainText, FormXObjectsAreReadAndLoopsEnd) {
  TestDoc t;
  QPDFObjectHandle f = t.font(kPlainFont);
  QPDFObjGen page = t.add_page({"/X1 Do"}, {{"F1", f}});
  // The form's stream draws /X1, which its own resources resolve to the form itself. Extraction
  // has to break that loop.
  QPDFObjectHandle form =
      t.stream("BT /F1 9 Tf 10 10 Td (formulario) Tj ET /X1 Do", "<< /Type /XObject /Subtype /Form /BBox [0 0 99 99] >>");
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/X1", form);
  QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
  res.replaceKey("/XObject", xobjects);
  res.replaceKey("/Font", QPDFObjectHandle::newDictionary());
  res.getKey("/Font").replaceKey("/F1", f);
  form.getDict().replaceKey("/Resources", res);  // the form draws itself
  t.doc->getObject(page).getKey("/Resources").replaceKey("/XObject", xobjects);
  auto text = safe_extract_text(t.bytes());
  ASSERT_TRUE(text);
  // The text appears once: the inner draw of the form adds nothing.
  EXPECT_EQ(*text, "formulario");
}

// A form drawn again and again on a page is parsed once there: its numbers
// (no operator among them) would otherwise be read again at every draw.
TEST(PlainText, AFormDrawnOftenIsParsedOncePerPage) {
  TestDoc t;
  QPDFObjectHandle f = t.font(kPlainFont);
  std::string numbers;
  while (numbers.size() < 100'000) numbers += "1 ";
  const std::string body = "BT /F1 9 Tf 10 10 Td (logo) Tj ET " + numbers;
  QPDFObjectHandle form = t.stream(body, "<< /Type /XObject /Subtype /Form /BBox [0 0 99 99] >>");
  std::string draws;
  constexpr int kDraws = 200;
  for (int i = 0; i < kDraws; ++i) draws += "/X1 Do\n";
  for (int p = 0; p < 2; ++p) {
    QPDFObjGen page = t.add_page({draws}, {{"F1", f}});
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/X1", form);
    t.doc->getObject(page).getKey("/Resources").replaceKey("/XObject", xobjects);
  }
  // The draws put "logo" at the same position 200 times, and the repeats come out on lines of
  // their own. They must not be merged, even though the form is parsed once.
  std::string expected;
  for (int i = 0; i < kDraws; ++i) expected += i ? "\nlogo" : "logo";

  // Both calls below share this budget, so its count runs on from the first page to the second.
  WorkBudget budget = WorkBudget::document();
  EXPECT_EQ(page_plain_text(*t.doc, t.page(0), &budget), expected);
  // The page's own stream twice (checked, then run), the form once.
  EXPECT_EQ(budget.parsed_bytes, 2 * draws.size() + body.size());
  EXPECT_EQ(page_plain_text(*t.doc, t.page(1), &budget), expected);
  // The total doubles after the second page, so on this path the parsed form isn't carried over
  // from one page to the next.
  EXPECT_EQ(budget.parsed_bytes, 2 * (2 * draws.size() + body.size())) << "once on each page";

  auto text = safe_extract_text(t.bytes());
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(*text, expected + "\f" + expected);
}

// A form that every page draws is decoded and parsed once for the whole
// document: read again for each of 150 pages, its 2 MiB would pass the
// document's allowance of decoded bytes.
TEST(PlainText, AFormSharedByEveryPageIsReadOncePerDocument) {
  TestDoc t;
  QPDFObjectHandle f = t.font(kPlainFont);
  // Padding with comment lines makes the form expensive to decode without adding operators or
  // text.
  std::string body = "BT /F1 9 Tf 10 10 Td (logo) Tj ET\n";
  while (body.size() < (2u << 20)) body += "% " + std::string(76, 'x') + "\n";
  QPDFObjectHandle form = t.stream(body, "<< /Type /XObject /Subtype /Form /BBox [0 0 99 99] >>");
  constexpr int kPages = 150;
  // Keeps the test meaningful: 150 readings of 2 MiB come to 300 MiB, and if the limit were raised
  // to that or more, the build would fail here.
  static_assert(kPages * (2u << 20) > kMaxDocumentDecodedBytes);
  for (int p = 0; p < kPages; ++p) {
    QPDFObjGen page = t.add_page({"/X1 Do"}, {{"F1", f}});
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/X1", form);
    t.doc->getObject(page).getKey("/Resources").replaceKey("/XObject", xobjects);
  }
  auto text = safe_extract_text(t.bytes());
  ASSERT_TRUE(text) << text.error().display();
  std::string expected = "logo";
  for (int p = 1; p < kPages; ++p) expected += "\flogo";
  EXPECT_EQ(*text, expected);
}

TEST(PlainText, NotAPdfIsAnExtractionError) {
  auto r = safe_extract_text("just some text, not a PDF at all");
  ASSERT_FALSE(r);
  // rfind with position 0 tests for a prefix. The rest of the message is left open.
  EXPECT_EQ(r.error().display().rfind("PDF: No se pudo extraer texto: ", 0), 0u) << r.error().display();
}

TEST(PlainText, FileErrors) {
  testkit::TempDir dir;
  auto missing = extract_pdf_text_file(dir.path() / "nada.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), core::AppError::Kind::Io);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(dir.path() / "texto.pdf") << "hola";
  auto bad = extract_pdf_text_file(dir.path() / "texto.pdf");
  ASSERT_FALSE(bad);
  // A file that can't be read is an Io error, while one that was read but isn't a PDF is a Pdf
  // error.
  EXPECT_EQ(bad.error().kind(), core::AppError::Kind::Pdf);
}

TEST(PlainText, TruncateTextBytes) {
  // The limit is 4000 bytes. The two-byte letter would end at 4001, so a cut at 4000 would split
  // it, and the cut moves back to 3999. The Euro sign below has three bytes and moves the cut back
  // to 3998.
  EXPECT_EQ(truncate_text_bytes(std::string(3999, 'a') + "\xC3\xA9"), std::string(3999, 'a'));
  EXPECT_EQ(truncate_text_bytes(std::string(4000, 'a')), std::string(4000, 'a'));
  EXPECT_EQ(truncate_text_bytes(std::string(4001, 'a')), std::string(4000, 'a'));
  EXPECT_EQ(truncate_text_bytes(std::string(3998, 'a') + "\xE2\x82\xAC"), std::string(3998, 'a'));
  EXPECT_EQ(truncate_text_bytes(""), "");
  // Continuation bytes alone offer no place to cut, so the search backwards has to stop at zero
  // and returns an empty string.
  EXPECT_EQ(truncate_text_bytes(std::string(5000, '\x80')), "");
}

}  // namespace
}  // namespace lumanto::pdf::text
