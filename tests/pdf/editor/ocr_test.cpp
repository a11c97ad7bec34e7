// OCR of a scanned document with the real Ghostscript and Tesseract, and its
// failure paths with stand-ins.
#include <chrono>
#include <future>
#include <thread>

#include "app/shutdown.h"
#include "pdf/editor/editor.h"
#include "pdf/editor/sessions.h"
#include "pdf/editor/editor_fixture.h"
#include "pdf/tool_env.h"

using namespace lumanto;
using testeditor::EditorTest;
namespace fs = std::filesystem;

namespace {

// Pages of large words, turned into pictures without text.
fs::path make_scan(const fs::path& folder, int pages) {
  // TestDoc writes text.pdf and Ghostscript then draws it again into scan.pdf as pictures. Both
  // names are fixed, so a second call with the same folder writes over the files of the first.
  testpdf::TestDoc doc;
  auto font = doc.font(testpdf::kPlainFont);
  // A 48 point font comes to about 67 pixels at 100 dpi (48 * 100 / 72), large enough for OCR to
  // read. The page number in the second line tells which page a recognised text came from.
  for (int i = 0; i < pages; ++i)
    doc.add_page({"BT /F1 48 Tf 72 600 Td (HOLA MUNDO) Tj 0 -80 Td (PAGINA " + std::to_string(i + 1) + ") Tj ET"},
                 {{"F1", font}});
  fs::path text = folder / "text.pdf", scan = folder / "scan.pdf";
  doc.save(text);
  // At -r100 a page of 612 by 792 points becomes 850 by 1100 pixels, with no rounding, so the scan
  // keeps the page size that the tests compare with.
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfimage24 -r100 -sOutputFile='" + scan.string() +
                    "' '" + text.string() + "'";
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. The
  // path is returned even when gs fails.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return scan;
}

// A directory iterator gives names in no fixed order, hence the sort. Compared with a list of one
// name, the result shows that a run left nothing beside the working copy.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The place and size matter to the pixel check after the OCR: black text of 30 points on the first
// page, with its baseline 200 points above the bottom edge.
Json add_text(const std::string& id, const std::string& text) {
  return {{"sessionId", id},
          {"text", {{"page_index", 0}, {"text", text}, {"x", 72}, {"y", 200}, {"font_size", 30},
                    {"color_rgb", {0, 0, 0}}}}};
}

}  // namespace

TEST_F(EditorTest, OcrGivesAScanATextLayerAndLaterTextStaysVisible) {
  std::string id = open(make_scan(dir.path(), 2));
  auto info = run("editor_page_scan_info", {{"sessionId", id}, {"pageIndex", 0}});
  EXPECT_EQ(info.value["looks_scanned"], true);
  // An edit on the other page before the run. Without it, finding the session's operations empty
  // afterwards would prove nothing.
  ASSERT_TRUE(run("editor_add_shape", {{"sessionId", id},
                                       {"shape", {{"page_index", 1}, {"x", 0}, {"y", 0}, {"width", 5},
                                                  {"height", 5}, {"fill_rgb", {1, 0, 0}}}}})
                  .ok);
  // A language of blanks must not stop the run.
  auto r = run("editor_run_ocr", {{"sessionId", id}, {"lang", "  "}}, 300000);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["session_id"], id);
  // The answer names the file that was opened, not the working copy in the session's folder.
  EXPECT_EQ(r.value["path"], (dir.path() / "scan.pdf").string());
  EXPECT_EQ(r.value["page_count"], 2);
  EXPECT_EQ(r.value["page_width_pt"], 612);
  fs::path work = working_copy(id);
  std::string text = testeditor::pdf_text(work);
  EXPECT_NE(text.find("HOLA"), std::string::npos) << text;
  // "HOLA" stands on both pages, so this is the check that shows the second page was recognised
  // too.
  EXPECT_NE(text.find("PAGINA 2"), std::string::npos) << text;
  EXPECT_EQ(folder_names(session_folder(id)), std::vector<std::string>{"scan.pdf"});
  EXPECT_TRUE(app.state.editor_sessions->map.at(id)->operations.empty());
  // The text layer is invisible: the page is still a scan, its lines come
  // from the plain text.
  Json objs = objects(id, 0);
  ASSERT_FALSE(objs.empty());
  EXPECT_EQ(objs[0]["id"], "visual:0:0");

  // Tesseract's pages end in invisible mode; added text must show all the same.
  ASSERT_TRUE(run("editor_add_text", add_text(id, "VISIBLE")).ok);
  // The window counts from the top of the page: 792 - 230 = 562, and 40 more reaches 602. That is
  // 230 down to 190 points above the bottom, which encloses the baseline at 200 and the 30 points
  // of text over it.
  EXPECT_GT(testeditor::dark_pixels(working_copy(id), 72, 792 - 230, 200, 40), 150u);
}

TEST_F(EditorTest, OcrRefusesSelectableTextAndNamesAMissingEngine) {
  fs::path in = dir.path() / "text.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(2));
  std::string id = open(in);
  EXPECT_EQ(run("editor_run_ocr", {{"sessionId", id}}).error(),
            "Validación: Este PDF ya tiene texto seleccionable: el OCR lo convertiría en imágenes y perderías la "
            "edición directa.");
  EXPECT_EQ(run("editor_run_ocr", {{"sessionId", "nada"}}).error(),
            "Validación: Sesión del editor no encontrada o cerrada");
  // make_scan writes its own text.pdf over the one opened above. That does no harm here, as the
  // checks on the first session are done.
  std::string scan = open(make_scan(dir.path(), 1));
  fs::path work = working_copy(scan);
  const std::string before = testpdf::read_file(work);
  {
    testpdf::MissingTool none(testpdf::ToolKind::Tesseract);
    EXPECT_EQ(run("editor_run_ocr", {{"sessionId", scan}}).error(),
              "Validation: Componente no disponible: tesseract. Instálalo desde Ajustes → Componentes.");
  }
  {
    testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "exit 1");
    EXPECT_EQ(run("editor_run_ocr", {{"sessionId", scan}}).error(), "No se pudieron renderizar páginas para OCR");
  }
  // Neither failure may touch the copy or leave files next to it, so one comparison after both is
  // enough.
  EXPECT_EQ(testpdf::read_file(work), before);
  EXPECT_EQ(folder_names(session_folder(scan)), std::vector<std::string>{"scan.pdf"});
}

TEST_F(EditorTest, EditsWaitForARunningOcrAndAFailedRunRestoresTheCopy) {
  std::string id = open(make_scan(dir.path(), 1));
  fs::path work = working_copy(id);
  const std::string before = testpdf::read_file(work);
  // Tesseract that says it started, waits to be let go, then fails.
  testpdf::FakeTool tesseract(testpdf::ToolKind::Tesseract,
                              "echo \"$@\" > \"$LOG.args\"; mv \"$LOG.args\" \"$LOG\"\n"
                              "while [ ! -f \"$LOG.go\" ]; do sleep 0.05; done; exit 1");
  // The callback holds a share of the promise, so it can still deliver its answer if an ASSERT
  // leaves the test early.
  auto done = std::make_shared<std::promise<testkit::CallResult>>();
  auto future = done->get_future();
  ASSERT_TRUE(app.dispatcher.dispatch("editor_run_ocr", {{"sessionId", id}, {"lang", " eng "}},
                                      [done](bool ok, Json v) { done->set_value({true, ok, std::move(v)}); }));
  while (!fs::exists(tesseract.log()) && future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
  }
  ASSERT_TRUE(fs::exists(tesseract.log())) << future.get().error();
  EXPECT_NE(tesseract.log_text().find(" -l eng pdf"), std::string::npos) << tesseract.log_text();

  const std::string busy = "Validación: El OCR de este documento está en curso; espera a que termine.";
  EXPECT_EQ(run("editor_add_text", add_text(id, "durante")).error(), busy);
  EXPECT_EQ(run("editor_add_shape", {{"sessionId", id},
                                     {"shape", {{"page_index", 0}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 5},
                                                {"fill_rgb", {1, 0, 0}}}}})
                .error(),
            busy);
  EXPECT_EQ(run("editor_run_ocr", {{"sessionId", id}}).error(), busy);
  EXPECT_TRUE(run("editor_text_objects", {{"sessionId", id}, {"pageIndex", 0}}).ok);

  testpdf::write_file(tesseract.log().string() + ".go", "");
  auto result = future.get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error(), "Tesseract falló al procesar una página");
  EXPECT_EQ(testpdf::read_file(work), before);
  EXPECT_EQ(folder_names(session_folder(id)), std::vector<std::string>{"scan.pdf"});
  // An edit that works now shows that the busy state ended with the failed run.
  EXPECT_TRUE(run("editor_add_text", add_text(id, "despues")).ok);
}

TEST_F(EditorTest, AnOcrPageWithoutResultFailsTheCountAndRestoresTheCopy) {
  std::string id = open(make_scan(dir.path(), 2));
  fs::path work = working_copy(id);
  const std::string before = testpdf::read_file(work);
  testpdf::FakeTool tesseract(testpdf::ToolKind::Tesseract,
                              "case \"$2\" in *ocr_1) exit 0;; esac\nexec /usr/bin/tesseract \"$@\"");
  EXPECT_EQ(run("editor_run_ocr", {{"sessionId", id}, {"lang", "eng"}}, 300000).error(),
            "El OCR devolvió 1 páginas en vez de 2; no se aplicó.");
  EXPECT_EQ(testpdf::read_file(work), before);
  EXPECT_EQ(folder_names(session_folder(id)), std::vector<std::string>{"scan.pdf"});
}

TEST_F(EditorTest, AnOcrRunIsListedAtShutdownAndCancellingItPutsTheCopyBack) {
  std::string id = open(make_scan(dir.path(), 1));
  fs::path work = working_copy(id);
  const std::string before = testpdf::read_file(work);
  testpdf::FakeTool tesseract(testpdf::ToolKind::Tesseract,
                              "touch \"$LOG\"\nwhile [ ! -f \"$LOG.go\" ]; do sleep 0.05; done; exit 0");
  auto done = std::make_shared<std::promise<testkit::CallResult>>();
  auto future = done->get_future();
  ASSERT_TRUE(app.dispatcher.dispatch("editor_run_ocr", {{"sessionId", id}},
                                      [done](bool ok, Json v) { done->set_value({true, ok, std::move(v)}); }));
  while (!fs::exists(tesseract.log()) && future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
  }
  ASSERT_TRUE(fs::exists(tesseract.log())) << future.get().error();

  auto jobs = app::collect_active_jobs(app.state.shutdown);
  // The job carries the session's id, which is how the run is found in the list.
  auto ocr = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.id == id; });
  ASSERT_NE(ocr, jobs.end());
  EXPECT_EQ(ocr->kind, "tool");
  EXPECT_EQ(ocr->title, "OCR: scan.pdf");
  std::size_t cancelled = 0;
  // The session has no edits waiting to be saved, so the OCR is the one job that the tool sources
  // have to cancel.
  for (auto& source : app.state.shutdown.sources(app::ShutdownJobGroup::Tools)) cancelled += source.cancel_all(app.host);
  EXPECT_EQ(cancelled, 1u);

  // Waits for the cancelled run to answer, so that the copy, the folder and the job list are
  // looked at after it has put things back.
  auto result = future.get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error(), "Cancelled");
  EXPECT_EQ(testpdf::read_file(work), before);
  EXPECT_EQ(folder_names(session_folder(id)), std::vector<std::string>{"scan.pdf"});
  EXPECT_TRUE(app::collect_active_jobs(app.state.shutdown).empty());
  // Cancelling the OCR ends the run but not the session, which goes on taking edits.
  EXPECT_TRUE(run("editor_add_text", add_text(id, "despues")).ok);
}
