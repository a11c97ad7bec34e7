#pragma once
// The outside programs of the PDF tools: where they are found and how they
// are run (argv only, own folder as working folder, no input, killed when the
// job is cancelled).
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/process.h"

namespace lumanto::pdf {

enum class ExternalTool { Ghostscript, LibreOffice, Tesseract };

// What a tool run may consult while it works.
struct ToolContext {
  // True once the job was cancelled; a running outside program is then ended.
  std::function<bool()> cancelled;
};

// The executable from the component manager, or its "Componente no
// disponible: …" error.
core::Result<std::filesystem::path> resolve_external_tool(ExternalTool tool);
core::Result<std::filesystem::path> resolve_ghostscript();
core::Result<std::filesystem::path> resolve_libreoffice();
core::Result<std::filesystem::path> resolve_tesseract();

struct ExternalRun {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool capture = false;  // keep standard output and error
};

// Runs the program to its end. Fails with Io (the system's text) when it
// can't be started and with Cancelled when the job was cancelled meanwhile.
core::Result<core::ProcessResult> run_external(const ExternalRun& run, const ToolContext& ctx);

// Tests only: answer this executable for a tool (an empty path: the tool is
// missing); nullopt gives the component manager's answer again.
void set_external_tool_for_tests(ExternalTool tool, std::optional<std::filesystem::path> path);

}  // namespace lumanto::pdf
