/*
 * Runs the pdf-to-excel tool on small hand-written PDFs and looks inside the .xlsx it leaves. A
 * helper turns a list of content streams into a document with one page per stream, which goes to
 * disk and through run_tool. The success test then reads single parts of the workbook as XML. The
 * failure test compares the exact error text and checks that no output appeared.
 */
#include <gtest/gtest.h>

#include "pdf/job_fixture.h"
#include "support/pdf_builder.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {
class PdfToExcelTest : public testpdf::PdfJobTest {};

// Objects 1 to 3 are the catalogue, the page tree and the font. Page i (from 0) is object 4 + 2i
// and its content 5 + 2i, so the third page is object 8 with content 9. The push order must match
// these numbers.
std::string pdf_of_pages(const std::vector<std::string>& contents) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    kids += std::to_string(4 + 2 * i) + " 0 R ";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    objs.push_back("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] + "\nendstream");
  }
  // Slot 1 was kept empty because Kids is known only after the loop.
  objs[1] = "<< /Type /Pages /Count " + std::to_string(contents.size()) + " /Kids [" + kids + "] >>";
  return testpdf::build_pdf(objs);
}
}  // namespace

TEST_F(PdfToExcelTest, OneSheetPerPageWithRowsAndColumns) {
  fs::path in = dir.path() / "t.pdf", out = dir.path() / "t.xlsx";
  testpdf::write_file(in, pdf_of_pages({
                              "BT /F1 10 Tf 72 700 Td (Nombre) Tj 200 0 Td (Total) Tj ET "
                              "BT /F1 10 Tf 72 680 Td (Ana) Tj 200 0 Td (12) Tj ET",
                              "",
                              "BT /F1 10 Tf 72 700 Td (Solo) Tj ET",
                          }));
  Json last = run_tool("pdf-to-excel", {in.string()}, out.string());
  ASSERT_EQ(last["status"], "completed") << last.dump();
  EXPECT_EQ(last["output_paths"], Json::array({out.string()}));
  std::string book = testpdf::zip_entry(out, "xl/workbook.xml");
  EXPECT_NE(book.find("name=\"Página 1\""), std::string::npos) << book;
  EXPECT_NE(book.find("name=\"Página 3\""), std::string::npos);
  std::string strings = testpdf::zip_entry(out, "xl/sharedStrings.xml");
  for (const char* s : {"Nombre", "Total", "Ana", "12", "Solo"}) EXPECT_NE(strings.find(s), std::string::npos) << s;
  std::string sheet1 = testpdf::zip_entry(out, "xl/worksheets/sheet1.xml");
  for (const char* cell : {"r=\"A1\"", "r=\"B1\"", "r=\"A2\"", "r=\"B2\""})
    EXPECT_NE(sheet1.find(cell), std::string::npos) << cell;
  // The blank second page still has its place: its sheet holds no cell, and the third page stays
  // "Página 3".
  EXPECT_EQ(testpdf::zip_entry(out, "xl/worksheets/sheet2.xml").find("<c "), std::string::npos);
}

TEST_F(PdfToExcelTest, NoTextOrNoPagesWritesNothing) {
  fs::path blank = dir.path() / "blank.pdf", out = dir.path() / "o.xlsx";
  // A drawn line isn't text, and render mode 3 draws text invisibly; neither page counts as having
  // data.
  testpdf::write_file(blank, pdf_of_pages({"0 0 m 10 10 l S", "BT /F1 10 Tf 3 Tr 72 700 Td (oculto) Tj ET"}));
  Json last = run_tool("pdf-to-excel", {blank.string()}, out.string());
  EXPECT_EQ(last["error"],
            "PDF: El PDF no tiene texto seleccionable, así que no hay datos que pasar a Excel. Suele ocurrir con "
            "documentos escaneados.");
  last = run_tool("pdf-to-excel", {(testpdf::corpus_dir() / "empty.pdf").string()}, out.string());
  EXPECT_EQ(last["error"], "PDF: El PDF no tiene páginas");
  EXPECT_FALSE(fs::exists(out));
}
