// The three exports through the dispatcher; the PDF through the real
// LibreOffice, read back with pdftotext.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "core/atomic_file.h"
#include "core/external_run.h"
#include "pdf/tool_env.h"
#include "support/dispatch_fixture.h"
#include "support/zip_entry.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// Exports go to their own folder, apart from the program's data under f.home, so results and
// scratch files can be counted separately.
struct ExportFixture : ::testing::Test {
  testkit::DispatchFixture f;
  testkit::TempDir out;

  std::string bytes(const fs::path& path) {
    auto text = core::read_whole_file(path);
    // A file that can't be read gives a marker text, so the comparison fails with a readable
    // message and nothing is dereferenced.
    return text ? *text : "<missing>";
  }
  // Scratch HTML files left in the program's temp folder.
  int leftovers() {
    int n = 0;
    std::error_code ec;
    // With the error code, a temp folder that was never created gives an empty walk and a count of
    // 0 instead of an exception.
    for (fs::directory_iterator it(f.home.data() / "Lumanto" / "temp", ec), end; !ec && it != end; ++it)
      if (it->path().filename().string().starts_with("cv-export-")) ++n;
    return n;
  }
};

TEST_F(ExportFixture, JsonFileAndPathCleanUp) {
  const std::string base = out.path().native();
  struct Case {
    Json request;
    std::string answer;
    std::string bytes;
  };
  // The answer drops "." and doubled slashes but keeps "..", as the last row shows. A request may
  // also be an array in field order, and an unknown field is ignored. Object keys come out sorted
  // by bytes, which puts "á" after "z", and 3.0 keeps its decimal.
  const Case cases[] = {
      {{{"content", Json::object()}, {"output_path", base + "/./a//b/cv.json"}}, base + "/a/b/cv.json", "{}"},
      {{{"content", "solo"}, {"output_path", base + "/s.json"}, {"extra", 1}}, base + "/s.json", "\"solo\""},
      {Json::array({3.0, base + "/n.json"}), base + "/n.json", "3.0"},
      {{{"content", Json::parse(R"({"z": {"y": 1, "b": [true, null]}, "á": "ñ/\t", "a": []})")},
        {"output_path", base + "/x/../sorted.json"}},
       base + "/x/../sorted.json",
       "{\n  \"a\": [],\n  \"z\": {\n    \"b\": [\n      true,\n      null\n    ],\n    \"y\": 1\n  },\n  \"á\": \"ñ/\\t\"\n}"},
  };
  // The path with x/.. is used as given, and on Linux it resolves only if x exists.
  fs::create_directories(out.path() / "x");
  for (const auto& c : cases) {
    auto r = f.run("export_cv_json", {{"request", c.request}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value, c.answer);
    EXPECT_EQ(bytes(c.answer), c.bytes);
  }
  // An existing file is replaced.
  ASSERT_TRUE(f.run("export_cv_json", {{"request", {{"content", 1}, {"output_path", base + "/s.json"}}}}).ok);
  // The new content is one byte against the six of "solo" with its quotes, so a file overwritten
  // without being cut would show a tail.
  EXPECT_EQ(bytes(base + "/s.json"), "1");
}

TEST_F(ExportFixture, RefusalsAndFailures) {
  const std::string base = out.path().native();
  struct Case {
    std::string command;
    Json request;
    std::string error;
  };
  // A plain file that two of the rows use as if it were a folder, to make creating the parent
  // fail.
  std::ofstream(out.path() / "file") << "x";
  const Case cases[] = {
      {"export_cv_json", {{"output_path", base + "/a.json"}},
       "invalid args `request` for command `export_cv_json`: missing field `content`"},
      {"export_cv_json", {{"content", 1}, {"output_path", 5}},
       "invalid args `request` for command `export_cv_json`: invalid type: integer `5`, expected a string"},
      {"export_cv_docx", "x",
       "invalid args `request` for command `export_cv_docx`: invalid type: string \"x\", expected struct ExportCvDocxRequest"},
      {"export_cv_docx", Json::array({Json::object()}),
       "invalid args `request` for command `export_cv_docx`: invalid length 1, expected struct ExportCvDocxRequest with 3 elements"},
      {"export_cv_pdf", {{"output_path", base + "/a.pdf"}},
       "invalid args `request` for command `export_cv_pdf`: missing field `html`"},
      {"export_cv_json", {{"content", 1}, {"output_path", ""}}, "No se pudo guardar JSON: "},
      {"export_cv_json", {{"content", 1}, {"output_path", base + "/file/a.json"}}, "I/O: "},
      {"export_cv_pdf", {{"html", "<p>x</p>"}, {"output_path", base + "/file/a.pdf"}}, "I/O: "},
  };
  for (const auto& c : cases) {
    auto r = f.run(c.command, {{"request", c.request}});
    ASSERT_FALSE(r.ok) << c.request.dump();
    // Only the start is compared, since the I/O and save errors go on with the system's own text.
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  }
  // The first row named this path but lacked its content, so a refused request must not leave a
  // file behind.
  EXPECT_FALSE(fs::exists(out.path() / "a.json"));
  // Here the whole request argument is absent, which is worded differently from a field missing
  // inside it.
  EXPECT_EQ(f.run("export_cv_json", Json::object()).error(),
            "invalid args `request` for command `export_cv_json`: command export_cv_json missing required key request");
}

TEST_F(ExportFixture, DocxWithoutAccent) {
  auto content = Json::parse(*core::read_whole_file(testkit::fixtures_dir() / "cv" / "sample-resume.json"));
  auto r = f.run("export_cv_docx", {{"request", {{"content", content}, {"output_path", out.path().native() + "/d/./cv.docx"}}}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value, out.path().native() + "/d/cv.docx");
  // The request names no accent, so this colour can only have come from the content.
  EXPECT_NE(testkit::zip_entry(r.value.get<std::string>(), "word/document.xml").find("0F766E"), std::string::npos);
}

std::string pdf_text(const fs::path& pdf) {
  core::ExternalRun run;
  run.program = "/usr/bin/pdftotext";
  // The final "-" sends the text to standard output, where the capture picks it up.
  run.args = {"-enc", "UTF-8", pdf.native(), "-"};
  run.capture = true;
  run.name = "pdftotext";
  auto r = core::run_external(run, {});
  // A failed run comes back as text in angle brackets, so the searches in the caller miss and
  // print the reason.
  return r ? r->stdout_text : "<" + r.error().text() + ">";
}

TEST_F(ExportFixture, PdfThroughLibreOfficeTwoAtOnce) {
  const std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Lucía &lt;CV&gt;</title></head>"
      "<body><h1>Lucía Fernández</h1><p>Jefa de datos &amp; análisis</p></body></html>";
  auto export_to = [&](const std::string& name) {
    // Without the async policy the call could wait until get(), and the two exports would run one
    // after the other. The name is copied because the parameter is gone once export_to returns,
    // while the task may still be running.
    return std::async(std::launch::async, [&, name] {
      return f.run("export_cv_pdf", {{"request", {{"html", html}, {"output_path", out.path().native() + "/p/" + name}}}},
                   240000);
    });
  };
  // The comma expression creates the folder before the stream opens b.pdf in it. One export then
  // makes a new file while the other replaces an old one.
  std::ofstream((fs::create_directories(out.path() / "p"), out.path() / "p" / "b.pdf")) << "old";
  auto a = export_to("a.pdf"), b = export_to("b.pdf");
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok) << ra.error();
  ASSERT_TRUE(rb.ok) << rb.error();
  for (const auto& r : {ra, rb}) {
    std::string text = pdf_text(r.value.get<std::string>());
    EXPECT_NE(text.find("Lucía Fernández"), std::string::npos) << text;
    // The HTML holds "&amp;", so finding a bare "&" shows that the page was rendered and not
    // copied as source.
    EXPECT_NE(text.find("Jefa de datos & análisis"), std::string::npos) << text;
  }
  EXPECT_EQ(leftovers(), 0);
  // Only the two PDFs: the converter's scratch folders are gone.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out.path() / "p")) ++n;
  EXPECT_EQ(n, 2u);
}

TEST_F(ExportFixture, PdfWithoutLibreOffice) {
  testpdf::MissingTool missing(testpdf::ToolKind::Libreoffice);
  auto r = f.run("export_cv_pdf", {{"request", {{"html", "<p>x</p>"}, {"output_path", out.path().native() + "/a.pdf"}}}});
  ASSERT_FALSE(r.ok);
  // The message is searched and not compared whole, so other text may stand around the component's
  // name.
  EXPECT_NE(r.error().find("Componente no disponible: libreoffice"), std::string::npos) << r.error();
  EXPECT_EQ(leftovers(), 0);
  EXPECT_FALSE(fs::exists(out.path() / "a.pdf"));
}

TEST_F(ExportFixture, PdfConversionFailureRemovesTheHtml) {
  // The script stands in for the converter and fails with a reason on stderr. That reason ends the
  // error below, without the newline that echo adds.
  testpdf::FakeTool soffice(testpdf::ToolKind::Libreoffice, "echo 'sin memoria' >&2; exit 2");
  auto r = f.run("export_cv_pdf", {{"request", {{"html", "<p>x</p>"}, {"output_path", out.path().native() + "/a.pdf"}}}});
  EXPECT_EQ(r.error(), "LibreOffice no pudo convertir a pdf: sin memoria");
  // The scratch HTML has to go on the failing path too, not just after a finished PDF.
  EXPECT_EQ(leftovers(), 0);
}

}  // namespace
