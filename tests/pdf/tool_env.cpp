#include "pdf/tool_env.h"

#include <fstream>
#include <sstream>

namespace lumanto::testpdf {

namespace fs = std::filesystem;

FakeTool::FakeTool(pdf::ExternalTool tool, const std::string& body) : tool_(tool) {
  fs::path script = dir_.path() / "tool";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nLOG='" << log().string() << "'\n" << body << "\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  pdf::set_external_tool_for_tests(tool, script);
}

FakeTool::~FakeTool() { pdf::set_external_tool_for_tests(tool_, std::nullopt); }

std::string FakeTool::log_text() const {
  std::ifstream in(log());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace lumanto::testpdf
