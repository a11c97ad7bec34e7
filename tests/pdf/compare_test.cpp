#include <gtest/gtest.h>

#include "pdf/job_fixture.h"
#include "pdf/tools/compare.h"
#include "support/pdf_builder.h"
#include "pdf/tools/tool_table.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {
class CompareTest : public testpdf::PdfJobTest {};

std::string text_pdf(const std::string& text) {
  std::string content = "BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET";
  return testpdf::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 1 /Kids [4 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}
}  // namespace

TEST_F(CompareTest, ReportOfTwoCopiesAndOfDifferentFiles) {
  fs::path a = dir.path() / "a.pdf", b = dir.path() / "b.pdf", c = dir.path() / "c.pdf";
  testpdf::write_file(a, text_pdf("Hola"));
  testpdf::write_file(b, text_pdf("Hola"));
  testpdf::write_file(c, text_pdf("Adios"));
  // The third input is ignored; diff.pdf is reported and written as diff.txt.
  Json last = run_tool("compare-pdf", {a.string(), b.string(), c.string()}, (dir.path() / "diff.pdf").string());
  ASSERT_EQ(last["status"], "completed") << last.dump();
  fs::path report = dir.path() / "diff.txt";
  EXPECT_EQ(last["output_paths"], Json::array({report.string()}));
  EXPECT_FALSE(fs::exists(dir.path() / "diff.pdf"));
  EXPECT_EQ(testpdf::read_file(report), "Comparación Lumanto Desktop\n\n=== Archivo A (" + a.string() +
                                            ") ===\nHola\n\n=== Archivo B (" + b.string() +
                                            ") ===\nHola\n\n=== Resumen ===\nA chars: 4\nB chars: 4\nIguales: true\n");

  // informe.TXT is used as it is, and reported as written.
  fs::path upper = dir.path() / "informe.TXT";
  last = run_tool("compare-pdf", {a.string(), c.string()}, upper.string());
  EXPECT_EQ(last["output_paths"], Json::array({upper.string()}));
  std::string text = testpdf::read_file(upper);
  EXPECT_NE(text.find("Adios"), std::string::npos);
  EXPECT_NE(text.find("\nB chars: 5\nIguales: false\n"), std::string::npos);
}

TEST_F(CompareTest, UnreadableInputs) {
  fs::path a = dir.path() / "a.pdf", missing = dir.path() / "none.pdf", junk = dir.path() / "junk.pdf";
  testpdf::write_file(a, text_pdf("Hola"));
  testpdf::write_file(junk, "not a pdf");
  fs::path out = dir.path() / "r.txt";
  // Nothing to compare: a failure, not a report that calls them equal.
  Json last = run_tool("compare-pdf", {missing.string(), junk.string()}, out.string());
  EXPECT_EQ(last["status"], "failed");
  EXPECT_EQ(last["error"].get<std::string>().rfind("PDF: No se pudo leer ninguno de los dos PDF (", 0), 0u)
      << last.dump();
  EXPECT_FALSE(fs::exists(out));
  // One readable side still gives a report; the other shows as empty and unequal.
  last = run_tool("compare-pdf", {missing.string(), a.string()}, out.string());
  ASSERT_EQ(last["status"], "completed") << last.dump();
  EXPECT_NE(testpdf::read_file(out).find("A chars: 0\nB chars: 4\nIguales: false\n"), std::string::npos);
  last = run_tool("compare-pdf", {a.string()}, out.string());
  EXPECT_EQ(last["error"], "Validation: Selecciona 2 PDF para comparar");
}

TEST(CompareReport, ExcerptsAreCutAt4000BytesButIdentityUsesTheWholeText) {
  std::string common(3999, 'a');
  std::string a = common + "é" + "tail one", b = common + "é" + "tail two";
  std::string report = pdf::comparison_report("A", a, "B", b);
  // The 4000th byte falls inside "é": both excerpts stop before it.
  EXPECT_NE(report.find("(A) ===\n" + common + "\n\n=== Archivo B"), std::string::npos);
  EXPECT_NE(report.find("A chars: 4009\nB chars: 4009\nIguales: false\n"), std::string::npos);
  EXPECT_NE(pdf::comparison_report("A", std::string(), "B", std::string()).find("Iguales: true"), std::string::npos);
  EXPECT_NE(pdf::comparison_report("A", std::nullopt, "B", std::string()).find("Iguales: false"), std::string::npos);
  EXPECT_EQ(pdf::comparison_report_path("x/informe"), fs::path("x/informe.txt"));
  EXPECT_EQ(pdf::comparison_report_path("informe.Txt"), fs::path("informe.Txt"));
}

// The text tools look at the cancel flag between pages: a cancelled job
// ends as cancelled and writes nothing.
TEST_F(CompareTest, TextToolsStopBetweenPagesOnCancel) {
  fs::path big = dir.path() / "big.pdf";
  testpdf::write_file(big, testpdf::simple_pdf(40));
  int asked = 0;
  pdf::ToolContext ctx;
  ctx.cancelled = [&] { return ++asked > 3; };
  auto compared = pdf::run_pdf_tool_task("compare-pdf", {big, big}, dir.path() / "cmp.txt", {}, ctx);
  ASSERT_FALSE(compared);
  EXPECT_EQ(compared.error().kind(), core::AppError::Kind::Cancelled);
  EXPECT_FALSE(fs::exists(dir.path() / "cmp.txt"));
  EXPECT_LT(asked, 10);

  asked = 0;
  auto excel = pdf::run_pdf_tool_task("pdf-to-excel", {big}, dir.path() / "x.xlsx", {}, ctx);
  ASSERT_FALSE(excel);
  EXPECT_EQ(excel.error().kind(), core::AppError::Kind::Cancelled);
  EXPECT_FALSE(fs::exists(dir.path() / "x.xlsx"));
}
