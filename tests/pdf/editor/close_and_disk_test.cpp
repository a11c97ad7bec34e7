// What closing the window asks about while the screen or an edit is busy, and
// writes that fail for want of room: said as a full disk, losing nothing.
#include <cerrno>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/shutdown.h"
#include "core/folders.h"
#include "pdf/editor/editor_fixture.h"
#include "pdf/editor/sessions.h"
#include "pdf/tool_env.h"

using namespace lumanto;
using testeditor::EditorTest;
namespace fs = std::filesystem;

namespace {

Json added_text(const std::string& text) {
  return {{"page_index", 0}, {"text", text}, {"x", 72}, {"y", 100}, {"font_size", 14}, {"color_rgb", {0, 0, 0}}};
}

// A one-page file of about `bytes`: an image the page lists and never draws,
// of bytes that no writer can compress.
std::string padded_pdf(std::size_t bytes) {
  std::string noise(bytes, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return testpdf::build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
       "/Contents 4 0 R >>",
       "<< /Length 3 >>\nstream\nq Q\nendstream",
       "<< /Type /XObject /Subtype /Image /Width " + std::to_string(bytes) +
           " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " + std::to_string(bytes) +
           " >>\nstream\n" + noise + "\nendstream"});
}


std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(EditorTest, TypedTextIsAskedAboutAndTheCloseCheckNeverWaitsForAnEdit) {
  fs::path in = dir.path() / "carta.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  const std::string id = open(in);
  auto listed = [&] {
    std::vector<std::string> out;
    for (const auto& j : app::evaluate_shutdown(app.state.shutdown).active_jobs) out.push_back(j.title + " — " + j.phase_label);
    return out;
  };
  const std::vector<std::string> asked = {"Editar PDF: carta.pdf — Hay cambios sin guardar"};
  auto typed = [&](const std::string& session, bool value) {
    return run("editor_set_typed", {{"sessionId", session}, {"typed", value}});
  };
  // Text typed and not applied counts as an edit in no saved file.
  EXPECT_TRUE(listed().empty());
  ASSERT_TRUE(typed(id, true).ok);
  EXPECT_EQ(listed(), asked);
  ASSERT_TRUE(typed(id, false).ok);
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(typed("nada", true).error(), "Validación: Sesión del editor no encontrada o cerrada");

  // The session's lock held as an edit holds it through its whole write: an
  // edit sent now waits for it, while the close check, the typed flag and the
  // shutdown's list answer at once.
  auto session = pdf::editor::find_editor_session(*app.state.editor_sessions, id);
  ASSERT_TRUE(session);
  std::unique_lock busy(session->mutex);
  auto edit = std::async(std::launch::async, [&] { return run("editor_add_text", {{"sessionId", id}, {"text", added_text("Nota")}}); });
  ASSERT_TRUE(typed(id, true).ok);
  EXPECT_EQ(listed(), asked);
  EXPECT_TRUE(app::evaluate_shutdown(app.state.shutdown).confirmation_required);
  ASSERT_TRUE(typed(id, false).ok);
  EXPECT_TRUE(listed().empty());
  // Still held: the edit has not been written.
  EXPECT_EQ(session->version.load(), 0u);
  EXPECT_EQ(edit.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  busy.unlock();
  auto applied = edit.get();
  EXPECT_TRUE(applied.ok) << applied.error();
  EXPECT_EQ(listed(), asked);
}

TEST_F(EditorTest, AWriteWithoutRoomSaysTheDiskIsFullAndWhichAndLosesNothing) {
  fs::path in = dir.path() / "grande.pdf";
  testpdf::write_file(in, padded_pdf(300 << 10));
  const std::string original = testpdf::read_file(in);

  // Saving into a folder whose disk has no room for the file.
  fs::path full = dir.path() / "lleno";
  {
    testkit::Tmpfs disk(full, "64k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string id = open(in);
    fs::path out = full / "guardado.pdf";
    auto saved = run("editor_save", {{"sessionId", id}, {"outputPath", out.string()}});
    EXPECT_EQ(saved.error(), "No hay espacio suficiente en el disco. Carpeta: " + full.string());
    EXPECT_TRUE(names_in(full).empty());
    run("editor_close", {{"sessionId", id}});
  }

  // An edit while the editor's scratch disk has room for the copy alone.
  fs::path scratch = *core::app_temp_dir();
  testkit::Tmpfs disk(scratch, "400k");
  ASSERT_TRUE(disk.mounted());
  const std::string id = open(in);
  fs::path work = working_copy(id);
  const std::string before = testpdf::read_file(work);
  auto edited = run("editor_add_text", {{"sessionId", id}, {"text", added_text("Nota")}});
  EXPECT_EQ(edited.error(), "No hay espacio suficiente en el disco. Carpeta de trabajo del editor: " + scratch.string() +
                                ". El cambio no se aplicó; el archivo original no se ha modificado.");
  EXPECT_EQ(testpdf::read_file(work), before);
  EXPECT_EQ(names_in(work.parent_path()), std::vector<std::string>{work.filename().string()});
  // Nothing was applied: the close asks nothing, and the user's file is as it was.
  EXPECT_FALSE(app::evaluate_shutdown(app.state.shutdown).confirmation_required);
  EXPECT_EQ(testpdf::read_file(in), original);
  // A second session finds no room for its copy.
  auto second = run("editor_open", {{"path", in.string()}});
  EXPECT_EQ(second.error(), "No se pudo preparar una copia de trabajo del PDF: No hay espacio suficiente en el disco. "
                            "Carpeta: " + scratch.string());
  EXPECT_EQ(names_in(scratch), std::vector<std::string>{work.parent_path().filename().string()});
  run("editor_close", {{"sessionId", id}});
}

TEST_F(EditorTest, AFailedOcrWhoseRestoreFailsTooKeepsTheCopyFromBeforeAndSaysWhere) {
  fs::path in = dir.path() / "escaneo.pdf";
  testpdf::write_file(in, padded_pdf(300 << 10));
  // Room for the working copy and the copy kept before the run, little more.
  fs::path scratch = *core::app_temp_dir();
  testkit::Tmpfs disk(scratch, "700k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string id = open(in);
  fs::path work = working_copy(id);
  const std::string before = testpdf::read_file(work);
  // Ghostscript that fills the disk its pages go to, and fails.
  testpdf::SearchRoot root;
  root.link_real_tools(testpdf::ToolKind::Ghostscript);
  fs::path gs = root.path() / "usr/bin/gs";
  testpdf::write_file(gs,
                      "#!/usr/bin/python3\n"
                      "import os, sys\n"
                      "out = next(a[len('-sOutputFile='):] for a in sys.argv if a.startswith('-sOutputFile='))\n"
                      "scratch = os.path.dirname(os.path.dirname(os.path.dirname(out)))\n"
                      "try:\n"
                      "    with open(os.path.join(scratch, 'relleno'), 'wb') as f:\n"
                      "        while True:\n"
                      "            f.write(bytes(65536))\n"
                      "            f.flush()\n"
                      "except OSError:\n"
                      "    pass\n"
                      "sys.exit(1)\n");
  fs::permissions(gs, fs::perms::owner_all);

  auto ocr = run("editor_run_ocr", {{"sessionId", id}}, 300000);
  fs::path backup = fs::path(work).replace_extension("pre-ocr.pdf");
  EXPECT_EQ(ocr.error(), "No se pudieron renderizar páginas para OCR. No se pudo dejar la copia de trabajo como estaba "
                         "antes del OCR (" + core::errno_text(ENOSPC) + "); la copia previa se conserva en " +
                         backup.string() + ".");
  EXPECT_EQ(testpdf::read_file(backup), before);
  EXPECT_EQ(testpdf::read_file(work), before);
  fs::remove(scratch / "relleno");
  run("editor_close", {{"sessionId", id}});
}
