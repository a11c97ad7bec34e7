/*
 * Starts tool jobs through a dispatcher and polls the events a recording host has collected until
 * the job is no longer running. The free readers then inspect a written PDF by launching pdftotext
 * or Ghostscript from /usr/bin as child processes. A suite that needs the database or the chat
 * service calls the setup function first, because it opens the store and points the environment at
 * a local peer.
 */
#include "pdf/job_fixture.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/ai_service.h"
#include "core/database.h"
#include "core/groq_keys.h"
#include "core/process.h"
#include "core/tool_jobs.h"
#include "pdf/tool_env.h"
#include "support/call.h"
#include "support/pdf_builder.h"

namespace lumanto::testpdf {

namespace fs = std::filesystem;

void PdfJobTest::SetUp() {}

void open_store_and_chat_peer(testkit::TempHome& home, testkit::TestPeer& peer) {
  ASSERT_TRUE(core::open_database());
  // The route is registered before the peer starts, so no request can reach a server that lacks
  // it.
  peer.server().Post("/openai/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"choices":[{"message":{"role":"assistant","content":"Resumen"}}]})", "application/json");
  });
  peer.start();
  home.set_env(core::kAiBaseEnv, peer.base_url());
  home.set_env(core::kGroqKeyEnv, "gsk_test_key_1234");
}

std::vector<Json> PdfJobTest::run_job(const std::string& command, Json args) {
  auto r = testkit::call(dispatcher, command, std::move(args));
  EXPECT_TRUE(r.ok) << r.error();
  if (!r.ok) return {};
  std::string id = r.value["job_id"];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<Json> mine;
    // The host records events of every job, so the list is rebuilt on each poll and filtered by
    // this job's id. An empty list only means that nothing has arrived yet.
    for (const auto& e : host.events_named(core::kJobProgressEvent))
      if (e.payload["job_id"] == id) mine.push_back(e.payload);
    if (!mine.empty() && mine.back()["status"] != "running") return mine;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The timeout is a non-fatal failure, so the caller goes on with an empty list, which run_tool
  // turns into a null Json.
  ADD_FAILURE() << "job did not end";
  return {};
}

Json PdfJobTest::tool(const std::string& slug, std::vector<std::string> inputs, const std::string& output,
                      Json options) {
  Json req = {{"slug", slug}, {"input_paths", inputs}, {"output_path", output}, {"options", options}};
  return Json({{"request", req}});
}

Json PdfJobTest::run_tool(const std::string& slug, std::vector<std::string> inputs, const std::string& output,
                          Json options) {
  auto events = run_job("run_pdf_tool", tool(slug, std::move(inputs), output, std::move(options)));
  return events.empty() ? Json() : events.back();
}

std::string pdftotext_page(const fs::path& pdf, int page) {
  core::ProcessOptions run;
  run.program = "/usr/bin/pdftotext";
  run.args = {"-f", std::to_string(page), "-l", std::to_string(page), "-raw", pdf.string(), "-"};
  auto r = core::run_process(run);
  return r ? r->stdout_text : "<pdftotext failed>";
}

int pixels_below(const fs::path& pdf, int page, int below, int x0, int y0, int x1, int y1) {
  testkit::TempDir out;
  fs::path pgm = out.path() / "page.pgm";
  core::ProcessOptions run;
  run.program = "/usr/bin/gs";
  // At 72 dpi one pixel is one point, so user space coordinates index the raster directly.
  run.args = {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", "-r72",
              "-dFirstPage=" + std::to_string(page), "-dLastPage=" + std::to_string(page),
              "-sOutputFile=" + pgm.string(), pdf.string()};
  auto r = core::run_process(run);
  if (!r || !r->success()) return -1;
  std::istringstream in(read_file(pgm));
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic;
  // A PGM header may hold # comment lines between its fields, and reading a number straight into
  // one would fail.
  auto skip_comments = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
  };
  skip_comments();
  in >> w;
  skip_comments();
  in >> h;
  skip_comments();
  in >> max;
  // Exactly one whitespace byte parts the header from the raster. Skipping more would swallow
  // pixels whose value happens to be a space or a newline.
  in.get();
  std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (magic != "P5" || pixels.size() < static_cast<std::size_t>(w) * h) return -1;
  int dark = 0;
  // The rectangle is clamped to the page, with x1 and y1 exclusive. Raster rows run from the top,
  // hence the flip: with h = 792, y = 0 reads row 791. The unsigned cast keeps a grey of 200 from
  // turning into -56 and counting as dark.
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
      if (static_cast<unsigned char>(pixels[static_cast<std::size_t>(h - 1 - y) * w + x]) < below) ++dark;
  return dark;
}

}  // namespace lumanto::testpdf
