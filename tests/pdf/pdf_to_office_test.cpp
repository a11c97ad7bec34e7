/*
 * Converts PDFs to Word and PowerPoint with the installed LibreOffice, both through run_tool and
 * by calling convert_pdf_to_office directly. Successful runs are judged by the page text inside
 * the Office archive. Failed runs must leave an older output untouched, and scratch entries are
 * looked for by their name prefix after several of the runs.
 */
#include <gtest/gtest.h>

#include "pdf/job_fixture.h"
#include "pdf/tool_env.h"
#include "pdf/ghostscript.h"
#include "pdf/tools/pdf_to_office.h"
#include "pdf/tools/protect.h"
#include "support/pdf_builder.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {
class PdfToOfficeTest : public testpdf::PdfJobTest {
 protected:
  bool scratch_left() {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with(".lm-lo-")) return true;
    return false;
  }
};
}  // namespace

TEST_F(PdfToOfficeTest, WordAndPowerPointThroughLibreOffice) {
  fs::path in = dir.path() / "in.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  struct Case {
    std::string slug, name, member;
  };
  for (const Case& c : {Case{"pdf-to-word", "out.docx", "word/document.xml"},
                        Case{"pdf-to-powerpoint", "out.pptx", "ppt/slides/slide1.xml"}}) {
    SCOPED_TRACE(c.slug);
    // The "new" folder doesn't exist yet, so the tool has to create it.
    fs::path out = dir.path() / "new" / c.name;
    Json last = run_tool(c.slug, {in.string()}, out.string());
    ASSERT_EQ(last["status"], "completed") << last.dump();
    EXPECT_EQ(last["output_paths"], Json::array({out.string()}));
    std::string xml = testpdf::zip_entry(out, c.member);
    EXPECT_NE(xml.find("Page 1"), std::string::npos) << xml.substr(0, 400);
    EXPECT_FALSE(scratch_left());
  }
}

TEST_F(PdfToOfficeTest, TargetsAndFailures) {
  fs::path in = dir.path() / "in.pdf", out = dir.path() / "o.docx";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  // An unknown target gets its own message, which doesn't start with "LibreOffice".
  auto odt = pdf::convert_pdf_to_office(in, out, "odt");
  ASSERT_FALSE(odt);
  EXPECT_EQ(odt.error().display(), "Formato de conversión no soportado: odt");
  EXPECT_FALSE(scratch_left());

  // A file that isn't a PDF fails in LibreOffice and leaves the old output as it was.
  testpdf::write_file(out, "old");
  fs::path junk = dir.path() / "junk.pdf";
  testpdf::write_file(junk, "not a pdf");
  // Spaces and capitals in the target are accepted: " DOCX " gets past the format check, as the
  // error comes from LibreOffice and not from the format.
  auto failed = pdf::convert_pdf_to_office(junk, out, " DOCX ");
  ASSERT_FALSE(failed);
  // rfind with position 0 can match only at the start, so 0 means the text begins with
  // "LibreOffice".
  EXPECT_EQ(failed.error().display().rfind("LibreOffice", 0), 0u) << failed.error().display();
  EXPECT_EQ(testpdf::read_file(out), "old");
  EXPECT_FALSE(scratch_left());

  // LibreOffice would turn a file it can't decrypt into an empty document.
  fs::path locked = dir.path() / "locked.pdf";
  ASSERT_TRUE(pdf::protect_pdf(in, "pw", locked));
  // Both targets must refuse the file before the old output is touched.
  for (const char* target : {"docx", "pptx"}) {
    auto refused = pdf::convert_pdf_to_office(locked, out, target);
    ASSERT_FALSE(refused) << target;
    EXPECT_EQ(refused.error().display(), std::string("Validation: ") + pdf::kPasswordNeededText);
    EXPECT_EQ(testpdf::read_file(out), "old");
  }

  {
    testpdf::MissingTool missing(testpdf::ToolKind::Libreoffice);
    fs::path elsewhere = dir.path() / "sub" / "o.pptx";
    Json last = run_tool("pdf-to-powerpoint", {in.string()}, elsewhere.string());
    EXPECT_EQ(last["status"], "failed");
    // The missing parent folder must not be created either when the program isn't there.
    EXPECT_FALSE(fs::exists(elsewhere.parent_path()));
  }
}
