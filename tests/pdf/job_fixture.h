#pragma once
// Runs PDF tools as jobs through the real command table and reads the
// results back: the final job event, text through pdftotext, pages rendered
// by Ghostscript, ZIP entries of Office files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/runtime.h"
#include "program/wiring.h"
#include "support/recording_host.h"
#include "support/temp_home.h"
#include "support/test_peer.h"
#include "support/zip_entry.h"

namespace lumanto::testpdf {

class PdfJobTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Starts a job with the command and waits for its final event; answers
  // every event of it.
  std::vector<Json> run_job(const std::string& command, Json args);
  // The arguments of "run_pdf_tool".
  static Json tool(const std::string& slug, std::vector<std::string> inputs, const std::string& output,
                   Json options = Json::object());
  // Runs "run_pdf_tool" and answers the job's last event.
  Json run_tool(const std::string& slug, std::vector<std::string> inputs, const std::string& output,
                Json options = Json::object());

  testkit::TempHome home;
  testkit::TempDir dir;
  testkit::RecordingHost host;
  core::Runtime runtime;
  program::ProgramState state{runtime};
  commands::Dispatcher dispatcher{program::build_command_table(state), host, runtime};
};

void open_store_and_chat_peer(testkit::TempHome& home, testkit::TestPeer& peer);

// Runs of every tool over many files: the store opened first (the tools ask
// the component manager from many threads), and the AI tools meeting a
// loopback stand-in of the chat service that answers "Resumen".
template <class Param>
class ToolSuiteTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override { open_store_and_chat_peer(home, peer); }

  testkit::TempHome home;
  testkit::TempDir dir;
  testkit::TestPeer peer{testkit::TestPeer::Scheme::Http};
};

// The text of one page (from 1) as pdftotext reads it in content order.
std::string pdftotext_page(const std::filesystem::path& pdf, int page);

// Pixels darker than `below` (grey 0..255) of a page rendered at 72 dpi, in
// the rectangle x0..x1, y0..y1 of user space (origin bottom left).
int pixels_below(const std::filesystem::path& pdf, int page, int below, int x0, int y0, int x1, int y1);

using testkit::zip_entry;

}  // namespace lumanto::testpdf
