#include <gtest/gtest.h>

#include <qpdf/QPDFExc.hh>

#include "pdf/ghostscript.h"
#include "pdf/tool_env.h"
#include "pdf/tools/protect.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
namespace fs = std::filesystem;

class ProtectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in = dir.path() / "in.pdf";
    testpdf::write_file(in, testpdf::simple_pdf(3));
  }
  testkit::TempHome home;
  testkit::TempDir dir;
  fs::path in;
};

TEST_F(ProtectTest, ProtectEncryptsInProcessWithRevision3) {
  fs::path out = dir.path() / "new" / "locked.pdf";
  ASSERT_TRUE(pdf::protect_pdf(in, "  s3cret ", out));
  EXPECT_THROW(testpdf::open_pdf(out), QPDFExc);
  auto q = testpdf::open_pdf(out, "s3cret");
  int R = 0, P = 0;
  ASSERT_TRUE(q->isEncrypted(R, P));
  EXPECT_EQ(R, 3);
  EXPECT_EQ(P, -4);
  EXPECT_EQ(q->getAllPages().size(), 3u);
  EXPECT_EQ(pdf::protect_pdf(in, " \t ", out).error().display(), "Validation: Introduce una contraseña");
}

TEST_F(ProtectTest, UnlockWithTheLibrary) {
  fs::path locked = dir.path() / "locked.pdf", out = dir.path() / "open.pdf";
  ASSERT_TRUE(pdf::protect_pdf(in, "pw", locked));
  ASSERT_TRUE(pdf::unlock_pdf(locked, " pw ", out));
  auto q = testpdf::open_pdf(out);
  EXPECT_FALSE(q->isEncrypted());
  EXPECT_EQ(q->getAllPages().size(), 3u);

  struct Case {
    fs::path input;
    const char* password;
    std::string error;
  };
  const Case cases[] = {
      {locked, "wrong", "Validation: La contraseña no es correcta o el PDF no se pudo desbloquear."},
      {locked, "   ", "Validation: Introduce la contraseña del PDF"},
      {dir.path() / "none.pdf", "pw", "Validation: El archivo no existe: " + (dir.path() / "none.pdf").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf::unlock_pdf(c.input, c.password, out).error().display(), c.error);
  // Files of the corpus with the passwords of its README.
  for (auto [file, pw] : {std::pair{"enc-R3,V2,U=view,O=master.pdf", "view"}, {"20-pages.pdf", "user"},
                          {"c-r6-in.pdf", "owner4"}}) {
    ASSERT_TRUE(pdf::unlock_pdf(testpdf::corpus_dir() / file, pw, out)) << file;
    EXPECT_FALSE(testpdf::open_pdf(out)->isEncrypted()) << file;
  }
}

TEST_F(ProtectTest, UnlockOfAnOpenFileIsAnExactCopy) {
  fs::path out = dir.path() / "copy.pdf";
  ASSERT_TRUE(pdf::unlock_pdf(in, "anything", out));
  EXPECT_EQ(testpdf::read_file(out), testpdf::read_file(in));
}

TEST_F(ProtectTest, GhostscriptFallbackKeepsThePasswordOffTheCommandLine) {
  // qpdf can't read this file; the fake records its arguments and writes an
  // empty document, as a real Ghostscript does for a wrong password.
  fs::path broken = testpdf::corpus_dir() / "bad1.pdf", out = dir.path() / "out.pdf";
  testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript,
                       "for a in \"$@\"; do echo \"$a\" >> \"$LOG\"; case \"$a\" in @*) cat \"${a#@}\" >> \"$LOG.args\";; "
                       "esac; done\nexit 0");
  auto r = pdf::unlock_pdf(broken, "top secret", out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Validation: No se pudo desbloquear. Contraseña incorrecta o motor no disponible.");
  EXPECT_EQ(gs.log_text().find("top secret"), std::string::npos) << gs.log_text();
  EXPECT_NE(testpdf::read_file(gs.log().string() + ".args").find("-sPDFPassword=top secret"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ProtectTest, PdfaWithRealGhostscriptAndAPercentInTheName) {
  fs::path out = dir.path() / "50%d off.pdf";
  ASSERT_TRUE(pdf::convert_to_pdfa(in, out));
  EXPECT_EQ(testpdf::open_pdf(out)->getAllPages().size(), 3u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  {
    testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "exit 0");
    EXPECT_EQ(pdf::convert_to_pdfa(in, dir.path() / "x.pdf").error().display(), "Ghostscript no pudo convertir a PDF/A");
  }
  {
    testpdf::MissingTool missing(testpdf::ToolKind::Ghostscript);
    EXPECT_EQ(pdf::convert_to_pdfa(in, dir.path() / "x.pdf").error().display(),
              "Validation: Componente no disponible: ghostscript. Instálalo desde Ajustes → Componentes.");
  }
}

TEST_F(ProtectTest, CompressWithGhostscriptAndItsFallbacks) {
  // Output over the input: Ghostscript writes elsewhere first.
  fs::path copy = dir.path() / "same.pdf";
  fs::copy_file(in, copy);
  ASSERT_TRUE(pdf::compress_pdf(copy, copy));
  EXPECT_EQ(testpdf::open_pdf(copy)->getAllPages().size(), 3u);

  fs::path out = dir.path() / "out.pdf";
  for (const char* body : {"exit 0", "exit 1"}) {
    testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, body);
    ASSERT_TRUE(pdf::compress_pdf(in, out)) << body;  // repaired instead
    EXPECT_EQ(testpdf::open_pdf(out)->getPDFVersion(), "1.5");
  }
  {
    testpdf::MissingTool missing(testpdf::ToolKind::Ghostscript);
    ASSERT_TRUE(pdf::compress_pdf(in, out));
  }
  {
    // A Ghostscript that can't be started.
    testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "exit 0", /*executable=*/false);
    auto r = pdf::compress_pdf(in, out);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with("Ghostscript: ")) << r.error().display();
  }
  testpdf::write_file(dir.path() / "x.txt", "x");
  EXPECT_EQ(pdf::compress_pdf(dir.path() / "x.txt", out).error().display(), "Validation: Solo se permiten archivos .pdf");
}

TEST(GhostscriptArgs, PathsAreAbsoluteAndPercentsDoubled) {
  EXPECT_EQ(pdf::gs_output_file_arg("/a/50%.pdf"), "-sOutputFile=/a/50%%.pdf");
  EXPECT_EQ(pdf::gs_output_pattern_arg("/a/%d", "x%", "-%03d.jpg"), "-sOutputFile=/a/%%d/x%%-%03d.jpg");
  EXPECT_EQ(pdf::gs_path_arg("/a\\b.pdf"), "/a\\b.pdf");
  EXPECT_TRUE(pdf::gs_path_arg("-rel.pdf").starts_with("/"));
}

TEST(ExternalTools, TheComponentManagerFindsTheInstalledPrograms) {
  testkit::TempHome home;
  for (auto tool : {testpdf::ToolKind::Ghostscript, testpdf::ToolKind::Libreoffice, testpdf::ToolKind::Tesseract}) {
    auto path = pdf::resolve_component(tool);
    ASSERT_TRUE(path) << path.error().display();
    EXPECT_TRUE(path->is_absolute());
  }
}
