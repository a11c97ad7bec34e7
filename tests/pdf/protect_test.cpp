/*
 * Checks protecting, unlocking, PDF/A conversion and compression of PDFs, together with the
 * Ghostscript arguments and limits behind them. Results are opened again with the qpdf library or
 * shown by its command-line program, so the code under test doesn't vouch for itself. Some tests
 * run the installed Ghostscript; others put a shell script in its place to force one outcome, such
 * as no output, too few pages, a larger file or a hang. A recurring rule is that a failed run
 * leaves the input and an older output as they were.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDFExc.hh>

#include "core/process.h"
#include "pdf/ghostscript.h"
#include "pdf/job_fixture.h"
#include "pdf/tool_env.h"
#include "pdf/tools/protect.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
namespace fs = std::filesystem;

class ProtectTest : public ::testing::Test {
 protected:
  // Tests of this fixture start with a three-page in.pdf as the only file they have put in dir,
  // which the later counts of directory entries rely on.
  void SetUp() override {
    in = dir.path() / "in.pdf";
    testpdf::write_file(in, testpdf::simple_pdf(3));
  }
  testkit::TempHome home;
  testkit::TempDir dir;
  fs::path in;
};

TEST_F(ProtectTest, ProtectEncryptsInProcessWithRevision6) {
  fs::path out = dir.path() / "new" / "locked.pdf";
  // The password is trimmed before use: "  s3cret " locks the file with "s3cret", which opens it
  // below.
  ASSERT_TRUE(pdf::protect_pdf(in, "  s3cret ", out));
  // Opening without a password must throw; a file with an empty user password would open here.
  EXPECT_THROW(testpdf::open_pdf(out), QPDFExc);
  auto q = testpdf::open_pdf(out, "s3cret");
  int R = 0, P = 0;
  ASSERT_TRUE(q->isEncrypted(R, P));
  EXPECT_EQ(R, 6);
  // -4 has all bits set but the lowest two, so no permission is withheld.
  EXPECT_EQ(P, -4);
  EXPECT_EQ(q->getAllPages().size(), 3u);
  EXPECT_EQ(pdf::protect_pdf(in, " \t ", out).error().display(), "Validation: Introduce una contraseña");
}

// Through the dispatcher: qpdf's own program sees AES-256 of revision 6,
// which the one password opens as user and as owner; unlock opens every
// revision from 2 to 6 again.
class ProtectJobTest : public testpdf::PdfJobTest {};

// Gives back standard output alone, so a message that qpdf writes to standard error isn't in it.
// The fixed text stands in when run_process has no result, and then the searches in the callers
// fail with a readable value.
std::string qpdf_text(std::vector<std::string> args) {
  core::ProcessOptions run;
  run.program = "/usr/bin/qpdf";
  run.args = std::move(args);
  auto r = core::run_process(run);
  return r ? r->stdout_text : "<qpdf failed>";
}

TEST_F(ProtectJobTest, ProtectWritesAes256AndUnlockOpensRevisionsTwoToSix) {
  const fs::path in = dir.path() / "in.pdf", locked = dir.path() / "locked.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(3));
  // Only the outer spaces go; the one inside "clave segura" belongs to the password.
  auto last = run_tool("protect-pdf", {in.string()}, locked.string(), {{"password", " clave segura "}});
  ASSERT_EQ(last["status"], "completed") << last.dump();
  const std::string shown = qpdf_text({"--password=clave segura", "--show-encryption", locked.string()});
  EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
  EXPECT_NE(shown.find("stream encryption method: AESv3"), std::string::npos) << shown;
  EXPECT_NE(shown.find("string encryption method: AESv3"), std::string::npos) << shown;
  // Both lines must appear for the same password, which shows that user and owner password are
  // equal.
  EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
  EXPECT_EQ(qpdf_text({"--password=clave segura", "--show-npages", locked.string()}), "3\n");
  EXPECT_THROW(testpdf::open_pdf(locked, "otra"), QPDFExc);

  // Revision 4 (AES-128), made here: the corpus's ones need no password.
  const fs::path r4 = dir.path() / "r4.pdf";
  // The result is ignored here; the assertion on the next line proves that the file exists with
  // revision 4.
  qpdf_text({"--encrypt", "cuatro", "cuatro", "128", "--use-aes=y", "--", in.string(), r4.string()});
  ASSERT_NE(qpdf_text({"--password=cuatro", "--show-encryption", r4.string()}).find("R = 4"), std::string::npos);
  struct Case {
    std::string file;
    const char* password;
  };
  // The corpus entries mix user and owner passwords, so unlocking has to accept either kind.
  const Case cases[] = {
      {locked.string(), "clave segura"},
      {(testpdf::corpus_dir() / "enc-R2,V1,U=view,O=master.pdf").string(), "view"},
      {(testpdf::corpus_dir() / "enc-R3,V2,U=view,O=master.pdf").string(), "master"},
      {r4.string(), "cuatro"},
      {(testpdf::corpus_dir() / "c-r5-in.pdf").string(), "user3"},
      {(testpdf::corpus_dir() / "c-r6-in.pdf").string(), "owner4"},
  };
  for (const Case& c : cases) {
    // The cases share one output path, so from the second on unlock also has to replace an
    // existing file.
    const fs::path out = dir.path() / "open.pdf";
    auto r = run_tool("unlock-pdf", {c.file}, out.string(), {{"password", c.password}});
    ASSERT_EQ(r["status"], "completed") << c.file << ": " << r.dump();
    // Opened without a password. A file that still needs one throws, and the next check catches
    // one that is encrypted but opens with an empty password.
    auto q = testpdf::open_pdf(out);
    EXPECT_FALSE(q->isEncrypted()) << c.file;
    EXPECT_GT(q->getAllPages().size(), 0u) << c.file;
  }
}

// AES-256 takes at most 127 bytes of the password after SASLprep: a longer
// one is cut there on protect and on unlock, so it opens what it locked, and
// qpdf (which cuts the same way) opens it with the whole password too.
TEST_F(ProtectJobTest, LongPasswordsAreCutAt127BytesOnProtectAndUnlock) {
  const fs::path in = dir.path() / "in.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(2));
  std::string enes;
  // "ñ" takes two bytes in UTF-8, so 64 of them make 128 bytes. The cut at 127 falls inside the
  // last letter and leaves 63 whole ones and a single lead byte: the limit counts bytes, not
  // characters.
  for (int i = 0; i < 64; ++i) enes += "ñ";
  struct Case {
    std::string password;
    std::string cut;  // the bytes the file is locked with
    bool prepared;    // SASLprep changed it (qpdf's program doesn't prepare)
  };
  // 127 bytes is the longest password that stays whole; 128 loses one byte and 200 loses 73, and
  // both end up as the same 127.
  const Case cases[] = {
      {std::string(127, 'x'), std::string(127, 'x'), false},
      {std::string(128, 'x'), std::string(127, 'x'), false},
      {std::string(200, 'x'), std::string(127, 'x'), false},
      {enes, enes.substr(0, 127), false},
      // SASLprep: a soft hyphen maps to nothing, a ligature to its letters.
      {"I\u00ADX-\uFB01n", "IX-fin", true},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.password.size()) + " bytes";
    const fs::path locked = dir.path() / "locked.pdf", open = dir.path() / "open.pdf";
    auto made = run_tool("protect-pdf", {in.string()}, locked.string(), {{"password", c.password}});
    ASSERT_EQ(made["status"], "completed") << label << ": " << made.dump();
    // For a prepared password only the result "IX-fin" can be tried, since qpdf's program would
    // use the raw bytes as typed. Otherwise the whole and the cut password must both open the
    // file.
    for (const std::string& pw : c.prepared ? std::vector<std::string>{c.cut} : std::vector<std::string>{c.password, c.cut}) {
      const std::string shown = qpdf_text({"--password=" + pw, "--show-encryption", locked.string()});
      EXPECT_NE(shown.find("R = 6"), std::string::npos) << label << ": " << shown;
      EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << label << ": " << shown;
    }
    EXPECT_EQ(qpdf_text({"--password=" + c.cut, "--show-npages", locked.string()}), "2\n") << label;
    // One byte less must fail, which proves the cut isn't made earlier: 126 bytes don't open a
    // file locked with 127.
    EXPECT_THROW(testpdf::open_pdf(locked, c.cut.substr(0, c.cut.size() - 1).c_str()), QPDFExc) << label;
    // Unlock gets the password as the user typed it and has to prepare and cut it as protect did.
    auto opened = run_tool("unlock-pdf", {locked.string()}, open.string(), {{"password", c.password}});
    ASSERT_EQ(opened["status"], "completed") << label << ": " << opened.dump();
    EXPECT_FALSE(testpdf::open_pdf(open)->isEncrypted()) << label;
    EXPECT_EQ(testpdf::open_pdf(open)->getAllPages().size(), 2u) << label;
  }
}

// A protect that can't put its result in place leaves no staged file behind,
// and its text never names one.
TEST_F(ProtectTest, AFailedProtectLeavesNoStagedFileAndNamesNone) {
  const fs::path blocked = dir.path() / "blocked";
  // The target path is a folder with a file in it. A file can't be renamed over it, and it can't
  // be removed as an empty folder either, so the last step of protect has to fail.
  fs::create_directories(blocked / "locked.pdf");
  testpdf::write_file(blocked / "locked.pdf" / "keep", "x");
  auto r = pdf::protect_pdf(in, "pw", blocked / "locked.pdf");
  ASSERT_FALSE(r);
  // The message may name the target but not the temporary file, whose name starts with ".lm-".
  EXPECT_EQ(r.error().display().find(".lm-"), std::string::npos) << r.error().display();
  for (const auto& e : fs::directory_iterator(blocked))
    EXPECT_FALSE(e.path().filename().string().starts_with(".lm-")) << e.path();
}

TEST_F(ProtectTest, UnlockWithTheLibrary) {
  fs::path locked = dir.path() / "locked.pdf", out = dir.path() / "open.pdf";
  ASSERT_TRUE(pdf::protect_pdf(in, "pw", locked));
  // Unlock trims as protect does, so " pw " opens what "pw" locked.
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
  // The three cases fail with different texts: a wrong password, one that is empty after trimming,
  // and an input that doesn't exist.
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
  // Without encryption the password is not looked at. Equal bytes show that the file was copied; a
  // rewrite by qpdf would be free to change them.
  ASSERT_TRUE(pdf::unlock_pdf(in, "anything", out));
  EXPECT_EQ(testpdf::read_file(out), testpdf::read_file(in));
}

TEST_F(ProtectTest, GhostscriptFallbackKeepsThePasswordOffTheCommandLine) {
  // qpdf can't read this file; the fake records its arguments and writes an
  // empty document, as a real Ghostscript does for a wrong password.
  fs::path broken = testpdf::corpus_dir() / "bad1.pdf", out = dir.path() / "out.pdf";
  // The script logs its arguments one per line. An argument of the form @file names a file with
  // further arguments, whose content goes to a second log during the run, as the file may be gone
  // afterwards. The script ends with success but writes no PDF.
  testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript,
                       "for a in \"$@\"; do echo \"$a\" >> \"$LOG\"; case \"$a\" in @*) cat \"${a#@}\" >> \"$LOG.args\";; "
                       "esac; done\nexit 0");
  auto r = pdf::unlock_pdf(broken, "top secret", out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Validation: No se pudo desbloquear. Contraseña incorrecta o motor no disponible.");
  // The argument list must not hold the password, since other processes can read a command line;
  // the next check finds it in the argument file instead.
  EXPECT_EQ(gs.log_text().find("top secret"), std::string::npos) << gs.log_text();
  EXPECT_NE(testpdf::read_file(gs.log().string() + ".args").find("-sPDFPassword=top secret"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ProtectTest, PdfaWithRealGhostscriptAndAPercentInTheName) {
  // Ghostscript reads "%d" in an output name as the page number, so an unescaped name would end up
  // as another file.
  fs::path out = dir.path() / "50%d off.pdf";
  ASSERT_TRUE(pdf::convert_to_pdfa(in, out));
  EXPECT_EQ(testpdf::open_pdf(out)->getAllPages().size(), 3u);
  // Two entries, in.pdf and the result, so no temporary file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  {
    // Exit code 0 without an output file still counts as a failure.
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
  // Input and output are the same path; Ghostscript would otherwise truncate the file it is still
  // reading.
  ASSERT_TRUE(pdf::compress_pdf(copy, copy));
  EXPECT_EQ(testpdf::open_pdf(copy)->getAllPages().size(), 3u);

  fs::path out = dir.path() / "out.pdf";
  // A Ghostscript that runs but gives nothing for this file: repaired instead.
  for (const char* body : {"exit 0", "[ \"$1\" = -version ] && exit 0; exit 1"}) {
    testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, body);
    ASSERT_TRUE(pdf::compress_pdf(in, out)) << body;
    EXPECT_EQ(testpdf::open_pdf(out)->getPDFVersion(), "1.5");
  }
  {
    // One that fails everything is broken: no rewrite passes for a compression.
    fs::remove(out);
    testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "echo 'gs: missing libgs' >&2; exit 1");
    // The script fails its -version call too, and what it printed to standard error ends up in the
    // message.
    auto r = pdf::compress_pdf(in, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "No se pudo comprimir el PDF: Ghostscript no funciona (Prueba fallida: gs: missing libgs). "
              "Revísalo en Ajustes → Componentes.");
    EXPECT_FALSE(fs::exists(out));
  }
  {
    testpdf::MissingTool missing(testpdf::ToolKind::Ghostscript);
    // A missing Ghostscript doesn't stop compression, while a broken one does, and while PDF/A
    // conversion fails without it.
    ASSERT_TRUE(pdf::compress_pdf(in, out));
  }
  {
    // A Ghostscript that can't be started.
    testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "exit 0", /*executable=*/false);
    auto r = pdf::compress_pdf(in, out);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with("Ghostscript: ")) << r.error().display();
  }
  // The extension decides here, before the content matters.
  testpdf::write_file(dir.path() / "x.txt", "x");
  EXPECT_EQ(pdf::compress_pdf(dir.path() / "x.txt", out).error().display(), "Validation: Solo se permiten archivos .pdf");
}

// Percent signs in folder and base name are doubled so that Ghostscript takes them literally. The
// suffix keeps its single "%03d", because that is where the page number goes: "x%" with
// "-%03d.jpg" becomes "x%%-%03d.jpg".
TEST(GhostscriptArgs, PathsAreAbsoluteAndPercentsDoubled) {
  EXPECT_EQ(pdf::gs_output_file_arg("/a/50%.pdf"), "-sOutputFile=/a/50%%.pdf");
  EXPECT_EQ(pdf::gs_output_pattern_arg("/a/%d", "x%", "-%03d.jpg"), "-sOutputFile=/a/%%d/x%%-%03d.jpg");
  EXPECT_EQ(pdf::gs_path_arg("/a\\b.pdf"), "/a\\b.pdf");
  // A relative name with a leading dash would be read as an option; as an absolute path it starts
  // with "/".
  EXPECT_TRUE(pdf::gs_path_arg("-rel.pdf").starts_with("/"));
}

// Needs the three real programs on the machine that runs the tests.
TEST(ExternalTools, TheComponentManagerFindsTheInstalledPrograms) {
  testkit::TempHome home;
  for (auto tool : {testpdf::ToolKind::Ghostscript, testpdf::ToolKind::Libreoffice, testpdf::ToolKind::Tesseract}) {
    auto path = pdf::resolve_component(tool);
    ASSERT_TRUE(path) << path.error().display();
    EXPECT_TRUE(path->is_absolute());
  }
}

namespace {
// A stand-in Ghostscript that writes `body` (shell) with $out set to its
// output file and $in to its input.
std::string gs_writing(const std::string& body) {
  return "out=; in=\nfor a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; "
         "in=\"$a\"; done\n[ -n \"$out\" ] || exit 0\n" +
         body + "\nexit 0";
}
}  // namespace

// A page-preserving Ghostscript run is accepted only with every page of the
// input; an input that needs a password fails with the password message, and
// the input (or an older output) is never replaced by what failed.
TEST_F(ProtectTest, GhostscriptResultsKeepEveryPageOrChangeNothing) {
  // A copy, because the next calls name the file as their own output and must not touch the
  // corpus.
  fs::path locked = dir.path() / "20-pages.pdf";
  fs::copy_file(testpdf::corpus_dir() / "20-pages.pdf", locked);
  const std::string locked_bytes = testpdf::read_file(locked);
  const std::string needs_password = std::string("Validation: ") + pdf::kPasswordNeededText;
  // Refused although input and output are the same path; the byte comparison below shows that the
  // file survived.
  EXPECT_EQ(pdf::compress_pdf(locked, locked).error().display(), needs_password);
  EXPECT_EQ(pdf::convert_to_pdfa(locked, dir.path() / "a.pdf").error().display(), needs_password);
  EXPECT_EQ(testpdf::read_file(locked), locked_bytes);
  EXPECT_FALSE(fs::exists(dir.path() / "a.pdf"));

  // Empty and cut-off files end in an error, never in a blank page.
  fs::path empty = dir.path() / "empty.pdf", cut = dir.path() / "cut.pdf";
  testpdf::write_file(empty, "");
  // The first 40 bytes hold the header and the start of the body, but no cross-reference table or
  // trailer.
  testpdf::write_file(cut, testpdf::simple_pdf(3).substr(0, 40));
  // Each of the three operations has to fail and keep the older result. This part runs the real
  // Ghostscript, as the fake is installed only further down.
  for (const fs::path& bad : {empty, cut}) {
    fs::path out = dir.path() / ("out-" + bad.filename().string());
    testpdf::write_file(out, "older result");
    EXPECT_FALSE(pdf::compress_pdf(bad, out)) << bad;
    EXPECT_FALSE(pdf::convert_to_pdfa(bad, out)) << bad;
    EXPECT_FALSE(pdf::unlock_pdf(bad, "pw", out)) << bad;
    EXPECT_EQ(testpdf::read_file(out), "older result") << bad;
  }

  // A result with one page of three: PDF/A fails; compress repairs instead.
  fs::path one = dir.path() / "one-page.pdf";
  testpdf::write_file(one, testpdf::simple_pdf(1));
  // Whatever the input, this fake delivers a valid one-page file, so neither the exit code nor a
  // readable output can reveal the loss; only the page count does.
  testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, gs_writing("cp '" + one.string() + "' \"$out\""));
  fs::path out = dir.path() / "out.pdf";
  EXPECT_EQ(pdf::convert_to_pdfa(in, out).error().display(), "Ghostscript no pudo convertir a PDF/A");
  EXPECT_FALSE(fs::exists(out));
  ASSERT_TRUE(pdf::compress_pdf(in, out));
  // Three pages show that the one-page result was thrown away.
  EXPECT_EQ(testpdf::open_pdf(out)->getAllPages().size(), 3u);
}

TEST_F(ProtectTest, CompressKeepsTheInputWhenNothingIsGained) {
  // The fake copies its input and adds 300 comment lines: a valid PDF with all its pages, but
  // larger than before.
  testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript,
                       gs_writing("cp \"$in\" \"$out\"; i=0; while [ $i -lt 300 ]; do echo \"% pad $i\" >> \"$out\"; "
                                  "i=$((i+1)); done"));
  std::string note;
  pdf::ToolContext ctx;
  ctx.note = [&](std::string text) { note = std::move(text); };
  fs::path out = dir.path() / "out.pdf";
  ASSERT_TRUE(pdf::compress_pdf(in, out, ctx));
  // The larger result is dropped and the output gets the exact bytes of the input; the call still
  // succeeds and tells the user through ctx.note.
  EXPECT_EQ(testpdf::read_file(out), testpdf::read_file(in));
  EXPECT_EQ(note, pdf::kNotSmallerText);
  fs::path same = dir.path() / "same.pdf";
  fs::copy_file(in, same);
  ASSERT_TRUE(pdf::compress_pdf(same, same, ctx));
  EXPECT_EQ(testpdf::read_file(same), testpdf::read_file(in));
  // in.pdf, out.pdf and same.pdf, and no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// Every outside run has a limit and ends on cancel; neither leaves an output.
TEST_F(ProtectTest, OutsideRunsEndAtTheirLimitAndOnCancel) {
  // The script sleeps for 20 seconds, so returning within 10 proves that the run was stopped and
  // not waited for.
  testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "sleep 20");
  fs::path out = dir.path() / "out.pdf";
  pdf::ToolContext limited;
  limited.time_limit = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  auto slow = pdf::convert_to_pdfa(in, out, limited);
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().display().find("Ghostscript tardó demasiado"), std::string::npos) << slow.error().display();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  pdf::ToolContext ctx;
  // The deadline is fixed once, when the lambda is made; computed inside the body it would move on
  // with each call and never pass.
  ctx.cancelled = [deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300)] {
    return std::chrono::steady_clock::now() > deadline;
  };
  started = std::chrono::steady_clock::now();
  auto cancelled = pdf::compress_pdf(in, out, ctx);
  ASSERT_FALSE(cancelled);
  // A cancel must come back as its own kind of error and not lead into the repair that follows
  // other Ghostscript failures.
  EXPECT_EQ(cancelled.error().kind(), core::AppError::Kind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(out));
  // The limit is two minutes for an empty input and grows with its size in bytes: 10 MiB get more
  // time than 1 MiB.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(pdf::external_time_limit(0)).count(), 120);
  EXPECT_GT(pdf::external_time_limit(10u << 20), pdf::external_time_limit(1u << 20));
}
