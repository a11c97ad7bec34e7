/*
 * Redirects the component search to a temporary tree through an environment variable, and fills
 * its usr/bin with links to real programs or a shell script. The variable is process-wide, so
 * nested scopes must end in reverse order, each restoring the value it found. A fake links the
 * other tools first, then writes its own script.
 */
#include "pdf/tool_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "components/system_search.h"

namespace lumanto::testpdf {

namespace fs = std::filesystem;

namespace {
std::string bin_name(ToolKind tool) {
  switch (tool) {
    case ToolKind::Ghostscript: return "gs";
    case ToolKind::Libreoffice: return "soffice";
    case ToolKind::Tesseract: return "tesseract";
    default: return components::component_key(components::ComponentId::of(tool));
  }
}
}  // namespace

SearchRoot::SearchRoot() {
  if (const char* v = std::getenv(components::kSearchRootEnv)) previous_ = v;
  fs::create_directories(dir_.path() / "usr/bin");
  setenv(components::kSearchRootEnv, dir_.path().c_str(), 1);
}

SearchRoot::~SearchRoot() {
  if (previous_)
    setenv(components::kSearchRootEnv, previous_->c_str(), 1);
  else
    unsetenv(components::kSearchRootEnv);
}

void SearchRoot::link_real_tools(std::optional<ToolKind> except) {
  for (ToolKind tool : {ToolKind::Ghostscript, ToolKind::Libreoffice, ToolKind::Tesseract}) {
    if (tool == except) continue;
    fs::path real = fs::path("/usr/bin") / bin_name(tool);
    std::error_code ec;
    // Errors are dropped: a program that isn't installed is simply absent from the tree.
    if (fs::exists(real, ec)) fs::create_symlink(real, dir_.path() / "usr/bin" / bin_name(tool), ec);
  }
}

FakeTool::FakeTool(ToolKind tool, const std::string& body, bool executable) {
  // The faked tool must be left out, or the write below would follow its link to the real program.
  root_.link_real_tools(tool);
  fs::path script = root_.path() / "usr/bin" / bin_name(tool);
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nLOG='" << log().string() << "'\n" << body << "\n";
  }
  fs::permissions(script, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// Empty when the script never wrote to $LOG.
std::string FakeTool::log_text() const {
  std::ifstream in(log());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace lumanto::testpdf
