/*
 * Exercises the two converters that depend on outside programs: LibreOffice for office files and
 * Tesseract for text in pictures. Successful runs use the real programs, while failures are
 * provoked with shell scripts or a missing tool that stand in for them during one scope. Besides
 * the result and the exact Spanish message, the tests look at what is left on disk, since scratch
 * files must go on success and failure alike.
 */
#include <gtest/gtest.h>

#include <future>

#include "pdf/ghostscript.h"
#include "pdf/office.h"
#include "pdf/tool_env.h"
#include "pdf/tools/ocr_image.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
namespace fs = std::filesystem;

TEST(LibreOffice, ErrorDetailTable) {
  struct Case {
    const char* out;
    const char* err;
    const char* detail;
  };
  // In the first row blank lines and the Python warning are dropped, the rest is trimmed, and only
  // the first two lines are kept, so "tres" is lost. Standard output serves when the error stream
  // is empty, and a general hint when both are.
  const Case cases[] = {
      {"convert /a.docx -> /b.pdf\n", "  \nWarning: could not find platform independent libraries\nuno\n dos \ntres",
       "uno — dos"},
      {"", "", "comprueba que LibreOffice esté instalado y que el PDF no esté dañado"},
      {"solo", "", "solo"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf::libreoffice_error_detail(c.out, c.err), c.detail);
}

TEST(LibreOffice, TwoConversionsAtOnceBothSucceed) {
  testkit::TempHome home;
  testkit::TempDir dir;
  fs::path a = dir.path() / "a.html", b = dir.path() / "b.html";
  testpdf::write_file(a, "<html><body><h1>Primero</h1></body></html>");
  testpdf::write_file(b, "<html><body><p>Segundo</p></body></html>");
  fs::path out = dir.path() / "out";
  // The async policy forces separate threads. A deferred call would run only at get(), one
  // conversion after the other, and prove nothing about running at once.
  auto fa = std::async(std::launch::async, [&] { return pdf::convert_office_to_pdf(a, out / "a.pdf"); });
  auto fb = std::async(std::launch::async, [&] { return pdf::convert_office_to_pdf(b, out / "b.pdf"); });
  auto ra = fa.get(), rb = fb.get();
  ASSERT_TRUE(ra) << ra.error().text();
  ASSERT_TRUE(rb) << rb.error().text();
  EXPECT_TRUE(pdf::check_pdf_output(out / "a.pdf"));
  EXPECT_TRUE(pdf::check_pdf_output(out / "b.pdf"));
  // Only the two outputs are left: the scratch folders are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

TEST(LibreOffice, FailurePaths) {
  testkit::TempDir dir;
  fs::path in = dir.path() / "a.docx", out = dir.path() / "o" / "a.pdf";
  testpdf::write_file(in, "x");
  {
    testpdf::MissingTool missing(testpdf::ToolKind::Libreoffice);
    EXPECT_EQ(pdf::convert_office_to_pdf(in, out).error().display(),
              "Validation: Componente no disponible: libreoffice. Instálalo desde Ajustes → Componentes.");
    // The component is looked up before the output folder is created, so a missing one leaves no
    // trace.
    EXPECT_FALSE(fs::exists(out.parent_path()));
  }
  {
    // An exit code of 0 isn't enough: without a produced file the call fails, and the detail comes
    // from the error stream.
    testpdf::FakeTool soffice(testpdf::ToolKind::Libreoffice, "echo 'convert x' ; echo 'algo falló' >&2; exit 0");
    EXPECT_EQ(pdf::convert_office_to_pdf(in, out).error().display(),
              "LibreOffice terminó sin generar un archivo .pdf. algo falló");
  }
  {
    testpdf::FakeTool soffice(testpdf::ToolKind::Libreoffice, "exit 3");
    EXPECT_EQ(pdf::convert_office_to_pdf(in, out).error().display(),
              "LibreOffice no pudo convertir a pdf: comprueba que LibreOffice esté instalado y que el PDF no esté dañado");
  }
  {
    // The produced file's extension is matched without regard to case; the
    // run gets a private profile.
    testpdf::FakeTool soffice(testpdf::ToolKind::Libreoffice,
                              "echo \"$1\" > \"$LOG\"; while [ \"$1\" != --outdir ]; do shift; done; "
                              "cp /dev/null \"$2/A.PDF\"");
    // The script logs its first argument, shifts until --outdir comes first, and then drops an
    // empty A.PDF into the folder named next. The conversion succeeds although that file has no
    // content.
    ASSERT_TRUE(pdf::convert_office_to_pdf(in, out));
    EXPECT_TRUE(soffice.log_text().starts_with("-env:UserInstallation=file:///")) << soffice.log_text();
  }
  // One entry after four attempts: the failed runs left no scratch folder beside the output.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);
}

TEST(Ocr, ReadsTheTextOfAPicture) {
  testkit::TempHome home;
  testkit::TempDir dir;
  // Temporary files are sent into this test's folder so that the loop at the end can find any left
  // behind.
  home.set_env("TMPDIR", dir.path().string());
  // A page with large text, rendered to PNG by Ghostscript.
  std::string content = "BT /F1 48 Tf 40 100 Td (Hola mundo) Tj ET";
  std::string pdf_bytes = testpdf::build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  fs::path pdf = dir.path() / "p.pdf", png = dir.path() / "p.png";
  testpdf::write_file(pdf, pdf_bytes);
  auto gs = pdf::resolve_component(pdf::Program::Ghostscript);
  ASSERT_TRUE(gs);
  // At 150 dpi the page of 400 by 200 points becomes about 833 by 417 pixels, with 48 point type
  // 100 pixels high, large enough to be read reliably.
  ASSERT_EQ(pdf::run_ghostscript(*gs, {"-sDEVICE=png16m", "-r150", pdf::gs_output_file_arg(png), pdf.string()}, {}).value(), 0);
  // A language made only of spaces must be accepted like an unset one.
  auto text = pdf::ocr_image_task(png, "   ");
  ASSERT_TRUE(text) << text.error().text();
  // Exact equality also shows that the line end Tesseract prints after the text has been trimmed.
  EXPECT_EQ(*text, "Hola mundo");

  fs::path blank = dir.path() / "blank.pdf", blank_png = dir.path() / "blank.png";
  testpdf::write_file(blank, testpdf::simple_pdf(1, 100, 100));
  // At 20 dpi an inch is only 20 pixels, so no text can be made out, and the run must report that
  // rather than return an empty string.
  ASSERT_EQ(pdf::run_ghostscript(*gs, {"-sDEVICE=png16m", "-r20", pdf::gs_output_file_arg(blank_png), blank.string()}, {}).value(), 0);
  EXPECT_EQ(pdf::ocr_image_task(blank_png, "spa+eng").error().display(),
            "No se detectó texto en la imagen. Prueba con otra foto más nítida.");
  // A folder exists but is no image file, and it gets the same answer as a missing path.
  EXPECT_EQ(pdf::ocr_image_task(dir.path(), "").error().display(), "La imagen no existe.");
  {
    testpdf::FakeTool tess(testpdf::ToolKind::Tesseract, "exit 1");
    EXPECT_EQ(pdf::ocr_image_task(png, "").error().display(),
              "Tesseract falló al procesar la imagen. Comprueba el componente OCR en Ajustes.");
  }
  // Checked last, so that it covers the successful run, the one without text and the failing tool
  // together.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("lm-ocr-img-")) << e.path();
}
