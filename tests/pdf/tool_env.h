#pragma once
// Outside programs for the tests: the real ones, and small fakes for failure
// paths. The fakes work through the component manager's search root: a tree
// of the test's own whose usr/bin holds the fake (or lacks the program) and
// links to the real other programs.
#include <filesystem>
#include <optional>
#include <string>

#include "components/components.h"
#include "support/temp_home.h"

namespace lumanto::testpdf {

using ToolKind = components::ComponentId::Kind;

// Points the search root at a fresh tree until the end of its scope.
class SearchRoot {
 public:
  SearchRoot();
  ~SearchRoot();
  SearchRoot(const SearchRoot&) = delete;
  SearchRoot& operator=(const SearchRoot&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }
  // Links the real Ghostscript, LibreOffice and Tesseract into usr/bin, but `except`.
  void link_real_tools(std::optional<ToolKind> except);

 private:
  testkit::TempDir dir_;
  std::optional<std::string> previous_;
};

// A shell script standing in for a tool until the end of its scope. The
// script sees its arguments as "$@"; $LOG names a file it may write to. A
// script that isn't executable stands for a program that can't be started.
class FakeTool {
 public:
  FakeTool(ToolKind tool, const std::string& body, bool executable = true);
  std::filesystem::path log() const { return logs_.path() / "log"; }
  std::string log_text() const;

 private:
  testkit::TempDir logs_;
  SearchRoot root_;
};

// The tool is missing until the end of its scope.
class MissingTool {
 public:
  explicit MissingTool(ToolKind tool) { root_.link_real_tools(tool); }

 private:
  SearchRoot root_;
};

}  // namespace lumanto::testpdf
