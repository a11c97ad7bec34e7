#pragma once
// The outside programs of the PDF tools: where they are found (the component
// manager's verify_component: a managed install, the user's path, the system
// search) and how they are run (argv only, own folder as working folder, no
// input, killed when the job is cancelled).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "components/components.h"
#include "core/error.h"
#include "core/process.h"
#include "core/tool_job_runner.h"

namespace lumanto::pdf {

// The job's context (its cancel flag), the same for every subsystem.
using core::ToolContext;

// The executable from the component manager, or its "Componente no
// disponible: …" error.
core::Result<std::filesystem::path> resolve_component(components::ComponentId::Kind kind);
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

}  // namespace lumanto::pdf
