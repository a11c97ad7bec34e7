#pragma once
// Outside programs for the tests: the real ones, and small fakes for
// failure paths.
#include <filesystem>
#include <string>

#include "pdf/external.h"
#include "support/temp_home.h"

namespace lumanto::testpdf {

// The real program when the component manager can't name it yet.
inline void use_real_tool(pdf::ExternalTool tool, const char* path) {
  pdf::set_external_tool_for_tests(tool, std::nullopt);
  if (!pdf::resolve_external_tool(tool)) pdf::set_external_tool_for_tests(tool, std::filesystem::path(path));
}
inline void use_real_tools() {
  use_real_tool(pdf::ExternalTool::Ghostscript, "/usr/bin/gs");
  use_real_tool(pdf::ExternalTool::LibreOffice, "/usr/bin/soffice");
  use_real_tool(pdf::ExternalTool::Tesseract, "/usr/bin/tesseract");
}

// A shell script standing in for a tool until the end of its scope. The
// script sees its arguments as "$@"; $LOG names a file it may write to.
class FakeTool {
 public:
  FakeTool(pdf::ExternalTool tool, const std::string& body);
  ~FakeTool();
  std::filesystem::path log() const { return dir_.path() / "log"; }
  std::string log_text() const;

 private:
  pdf::ExternalTool tool_;
  testkit::TempDir dir_;
};

// The tool is missing until the end of its scope.
class MissingTool {
 public:
  explicit MissingTool(pdf::ExternalTool tool) : tool_(tool) {
    pdf::set_external_tool_for_tests(tool, std::filesystem::path());
  }
  ~MissingTool() { pdf::set_external_tool_for_tests(tool_, std::nullopt); }

 private:
  pdf::ExternalTool tool_;
};

}  // namespace lumanto::testpdf
