#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/tool_job_runner.h"
#include "pdf/job_fixture.h"
#include "pdf/jobs/pdf_jobs.h"
#include "pdf/thumbnails.h"
#include "pdf/tool_env.h"
#include "support/call.h"
#include "support/pdf_builder.h"
#include "support/recording_host.h"
#include "support/temp_home.h"

using namespace lumanto;
using testkit::call;
namespace fs = std::filesystem;

namespace {

class PdfCommandsTest : public testpdf::PdfJobTest {};

}  // namespace

TEST_F(PdfCommandsTest, RequestsThatDoNotReadAreRefused) {
  auto base = [] {
    return Json({{"slug", "rotate-pdf"}, {"input_paths", Json::array({"/a.pdf"})}, {"output_path", "/b.pdf"}});
  };
  struct Case {
    Json request;
    const char* why;
  };
  std::vector<Case> cases;
  auto with = [&](const char* key, Json value, const char* why) {
    Json r = base();
    r[key] = value;
    cases.push_back({r, why});
  };
  auto opt = [&](const char* key, Json value, const char* why) {
    Json r = base();
    r["options"] = {{key, value}};
    cases.push_back({r, why});
  };
  with("options", nullptr, "invalid type: null, expected a map");
  with("slug", 5, "invalid type: integer `5`, expected a string");
  with("input_paths", "a.pdf", "invalid type: string \"a.pdf\", expected a sequence");
  with("input_paths", Json::array({"a", 1}), "invalid type: integer `1`, expected a string");
  opt("degrees", 90.5, "invalid type: floating point `90.5`, expected i64");
  opt("degrees", "90", "invalid type: string \"90\", expected i64");
  opt("degrees", 18446744073709551615ull, "invalid value: integer `18446744073709551615`, expected i64");
  opt("margin_pt", "24", "invalid type: string \"24\", expected f64");
  opt("password", nullptr, "invalid type: null, expected a string");
  opt("pages", nullptr, "invalid type: null, expected a string");
  Json no_slug = base();
  no_slug.erase("slug");
  cases.push_back({no_slug, "missing field `slug`"});
  for (const auto& c : cases) {
    auto r = call(dispatcher, "run_pdf_tool", Json({{"request", c.request}}));
    ASSERT_FALSE(r.ok) << c.request.dump();
    EXPECT_EQ(r.error(), std::string("invalid args `request` for command `run_pdf_tool`: ") + c.why);
  }
  EXPECT_TRUE(state.tool_jobs->active_tool_jobs().empty());
}

TEST_F(PdfCommandsTest, ASuccessfulJobSendsThreeEvents) {
  fs::path in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(2));
  // Absent, null and extra option keys read as defaults (90 degrees, all pages).
  auto events = run_job("run_pdf_tool", tool("rotate-pdf", {in.string()}, out.string(),
                                             {{"degrees", nullptr}, {"margin_pt", nullptr}, {"extra", 1}}));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["status"], "running");
  EXPECT_EQ(events[0]["progress"], 8);
  EXPECT_EQ(events[0]["message"], "Preparando…");
  EXPECT_EQ(events[1]["progress"], 35);
  EXPECT_EQ(events[1]["message"], "Ejecutando rotate-pdf…");
  EXPECT_EQ(events[2]["status"], "completed");
  EXPECT_EQ(events[2]["progress"], 100);
  EXPECT_EQ(events[2]["message"], "Completado");
  EXPECT_EQ(events[2]["output_paths"], Json::array({out.string()}));
  EXPECT_EQ(events[2]["error"], nullptr);
  auto q = testpdf::open_pdf(out);
  QPDFObjectHandle second = q->getAllPages().at(1);
  EXPECT_EQ(second.getKey("/Rotate").getIntValue(), 90);
}

TEST_F(PdfCommandsTest, FailuresEndTheJobWithTheirText) {
  fs::path in = dir.path() / "in.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(5));
  std::string out = (dir.path() / "out.pdf").string();
  struct Case {
    Json args;
    const char* command;
    std::string error;
  };
  const Case cases[] = {
      {Json({{"inputPaths", {in.string()}}, {"outputPath", out}}), "merge_pdf_files",
       "Validation: Se requieren al menos 2 archivos PDF"},
      {tool("edit-pdf", {in.string()}, out), "run_pdf_tool",
       "Validation: Usa el editor visual de PDF (pantalla Editar PDF) en lugar del flujo genérico."},
      {tool("Merge-PDF", {in.string()}, out), "run_pdf_tool", "Validation: Herramienta desconocida: Merge-PDF"},
      {tool("split-pdf", {}, out), "run_pdf_tool", "Validation: Selecciona al menos un archivo"},
      {tool("delete-pages-pdf", {in.string()}, out, {{"pages", " ALL "}}), "run_pdf_tool",
       "Validation: Indica qué páginas eliminar (ej. 2 o 2-4,6). No uses «all»."},
      {tool("delete-pages-pdf", {in.string()}, out, {{"pages", "1-5"}}), "run_pdf_tool",
       "Validation: No puedes eliminar todas las páginas"},
      {tool("rotate-pdf", {in.string()}, out, {{"pages", "1-9"}}), "run_pdf_tool",
       "Validation: Rango fuera de límites: 1-9 (1–5)"},
      {tool("protect-pdf", {in.string()}, out, {{"password", "   "}}), "run_pdf_tool",
       "Validation: Introduce una contraseña"},
      {tool("jpg-to-pdf", {}, out), "run_pdf_tool", "Validation: Selecciona al menos una imagen"},
      {tool("watermark-pdf", {in.string()}, out), "run_pdf_tool",
       "Validation: Escribe el texto de la marca de agua."},
  };
  for (const auto& c : cases) {
    auto events = run_job(c.command, c.args);
    ASSERT_FALSE(events.empty());
    const Json& last = events.back();
    EXPECT_EQ(last["status"], "failed") << c.error;
    EXPECT_EQ(last["progress"], 100);
    EXPECT_EQ(last["message"], "Error");
    EXPECT_EQ(last["error"], c.error);
    EXPECT_EQ(last["output_paths"], Json::array());
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PdfCommandsTest, SplitAndDeleteWriteTheirFiles) {
  fs::path in = dir.path() / "report.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(3));
  auto split = run_job("run_pdf_tool", tool("split-pdf", {in.string()}, (dir.path() / "out" / "parts.pdf").string()));
  ASSERT_EQ(split.back()["status"], "completed") << split.back().dump();
  fs::path folder = dir.path() / "out" / "report_split";
  EXPECT_EQ(split.back()["output_paths"],
            Json::array({(folder / "report-p001.pdf").string(), (folder / "report-p002.pdf").string(),
                         (folder / "report-p003.pdf").string()}));
  auto q = testpdf::open_pdf(folder / "report-p002.pdf");
  ASSERT_EQ(q->getAllPages().size(), 1u);
  QPDFObjectHandle page = q->getAllPages()[0];
  EXPECT_NE(testpdf::page_content(page).find("Page 2"), std::string::npos);

  fs::path out = dir.path() / "kept.pdf";
  auto del = run_job("run_pdf_tool", tool("delete-pages-pdf", {in.string()}, out.string(), {{"pages", "2, 2"}}));
  ASSERT_EQ(del.back()["status"], "completed") << del.back().dump();
  EXPECT_EQ(testpdf::open_pdf(out)->getAllPages().size(), 2u);
}

TEST_F(PdfCommandsTest, MergeThroughItsCommand) {
  fs::path a = dir.path() / "a.pdf", b = dir.path() / "b.pdf", out = dir.path() / "m" / "out.pdf";
  testpdf::write_file(a, testpdf::simple_pdf(3));
  testpdf::write_file(b, testpdf::simple_pdf(2));
  auto events = run_job("merge_pdf_files", Json({{"inputPaths", {a.string(), b.string()}}, {"outputPath", out.string()}}));
  ASSERT_EQ(events.back()["status"], "completed") << events.back().dump();
  EXPECT_EQ(events.back()["tool_slug"], "merge-pdf");
  EXPECT_EQ(testpdf::open_pdf(out)->getAllPages().size(), 5u);
}

TEST_F(PdfCommandsTest, ACancelBeforeTheToolStopsIt) {
  fs::path in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  std::string id = state.tool_jobs->register_tool_job("repair-pdf");
  state.tool_jobs->cancel_tool_job(host, id);
  core::run_tool_job(host, *state.tool_jobs, id, "repair-pdf",
                     pdf::pdf_tool_task({"repair-pdf", {in.string()}, out.string(), {}}, state.chat));
  // It ended when it was cancelled and never showed as running.
  auto events = host.events_named(core::kJobProgressEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["status"], "cancelled");
  EXPECT_EQ(events[0].payload["progress"], 0);
  EXPECT_EQ(events[0].payload["message"], "Cancelado");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PdfCommandsTest, ACancelEndsTheOutsideProgram) {
  fs::path in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "echo started > \"$LOG\"\nexec sleep 30");
  auto r = call(dispatcher, "run_pdf_tool", tool("pdf-to-pdfa", {in.string()}, out.string()));
  ASSERT_TRUE(r.ok);
  std::string id = r.value["job_id"];
  for (int i = 0; i < 500 && gs.log_text().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(call(dispatcher, "cancel_pdf_job", Json({{"jobId", id}})).ok);
  for (int i = 0; i < 500; ++i) {
    auto job = state.tool_jobs->get(id);
    if (job && job->status == core::ToolJobStatus::Cancelled && job->message == "Cancelado" &&
        host.events_named(core::kJobProgressEvent).back().payload["status"] == "cancelled")
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(host.events_named(core::kJobProgressEvent).back().payload["status"], "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PdfCommandsTest, PageCountAndCancelAnswers) {
  fs::path in = dir.path() / "sub" / "doc.PDF";
  fs::create_directories(in.parent_path());
  testpdf::write_file(in, testpdf::simple_pdf(7));
  auto r = call(dispatcher, "pdf_page_count", Json({{"path", dir.path().string() + "//sub/./doc.PDF"}}));
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value, 7);
  struct Case {
    std::string path;
    std::string error;
  };
  fs::path bad = dir.path() / "bad.pdf";
  testpdf::write_file(bad, "%PDF-1.4 garbage");
  const Case cases[] = {
      {dir.path().string(), "Validation: La ruta no es un archivo"},
      {(dir.path() / "x.txt").string(), "Validation: El archivo no existe: " + (dir.path() / "x.txt").string()},
      {bad.string(), "PDF: No se pudo abrir " + bad.string() + ": "},
  };
  for (const auto& c : cases) {
    auto e = call(dispatcher, "pdf_page_count", Json({{"path", c.path}}));
    ASSERT_FALSE(e.ok);
    EXPECT_TRUE(e.error().starts_with(c.error)) << e.error();
  }
  auto cancel = call(dispatcher, "cancel_pdf_job", Json({{"jobId", "never-registered"}}));
  ASSERT_TRUE(cancel.ok);
  EXPECT_TRUE(cancel.value.is_null());
}

TEST_F(PdfCommandsTest, ThumbnailsInPageOrder) {
  testkit::TempDir tmp;
  home.set_env("TMPDIR", tmp.path().string());
  fs::path in = dir.path() / "doc.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(3));
  auto r = call(dispatcher, "pdf_page_thumbnails", Json({{"path", in.string()}}));
  ASSERT_TRUE(r.ok) << r.error();
  ASSERT_EQ(r.value.size(), 3u);
  for (const auto& text : r.value) EXPECT_TRUE(text.get<std::string>().starts_with("iVBORw0KGgo"));  // PNG signature
  auto folder = call(dispatcher, "pdf_page_thumbnails", Json({{"path", dir.path().string()}}));
  EXPECT_EQ(folder.error(), "Validation: La ruta no es un archivo");
  {
    testpdf::MissingTool missing(testpdf::ToolKind::Ghostscript);
    auto none = call(dispatcher, "pdf_page_thumbnails", Json({{"path", in.string()}}));
    EXPECT_EQ(none.error(), "Validation: Componente no disponible: ghostscript. Instálalo desde Ajustes → Componentes.");
  }
  {
    testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "exit 1");
    auto failed = call(dispatcher, "pdf_page_thumbnails", Json({{"path", in.string()}}));
    EXPECT_EQ(failed.error(), "No se pudieron renderizar las páginas.");
  }
  // Every call removed its scratch folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 0);
}

// The tools find their program as the component screen does: a Ghostscript
// that only the user's path names, absent from the system folders.
TEST_F(PdfCommandsTest, AGhostscriptKnownOnlyAsTheUsersPathIsUsed) {
  testpdf::MissingTool no_system_gs(testpdf::ToolKind::Ghostscript);
  testkit::TempDir own;
  fs::create_symlink("/usr/bin/gs", own.path() / "gs");
  fs::path in = dir.path() / "doc.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(2, 100, 100));
  const std::string missing = "Validation: Componente no disponible: ghostscript. Instálalo desde Ajustes → Componentes.";
  EXPECT_EQ(call(dispatcher, "pdf_page_thumbnails", Json({{"path", in.string()}})).error(), missing);

  auto set = call(dispatcher, "set_user_component_path",
                  Json({{"componentId", "ghostscript"}, {"path", (own.path() / "gs").string()}}));
  ASSERT_TRUE(set.ok) << set.error();
  Json listed;
  for (const auto& c : call(dispatcher, "list_components").value)
    if (c["id"] == "ghostscript") listed = c;
  EXPECT_EQ(listed["status"], "installed") << listed.dump();

  auto jpg = run_tool("pdf-to-jpg", {in.string()}, (dir.path() / "scan.jpg").string());
  EXPECT_EQ(jpg["status"], "completed") << jpg.dump();
  EXPECT_EQ(jpg["output_paths"].size(), 2u);
  auto thumbs = call(dispatcher, "pdf_page_thumbnails", Json({{"path", in.string()}}));
  ASSERT_TRUE(thumbs.ok) << thumbs.error();
  EXPECT_EQ(thumbs.value.size(), 2u);

  ASSERT_TRUE(call(dispatcher, "clear_user_component_path", Json({{"componentId", "ghostscript"}})).ok);
  auto none = run_tool("pdf-to-jpg", {in.string()}, (dir.path() / "again.jpg").string());
  EXPECT_EQ(none["status"], "failed");
  EXPECT_EQ(none["error"], missing);
}

TEST_F(PdfCommandsTest, ThumbnailsStopAt200Pages) {
  fs::path in = dir.path() / "long.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(250, 100, 100));
  // Limits no machine comes near: the cap, not a busy machine's clock, ends the run.
  auto r = pdf::pdf_page_thumbnails(in, {}, {.page = std::chrono::seconds(60), .job = std::chrono::seconds(300)});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->size(), 200u);
}
