#pragma once
// The outside programs of the PDF tools: where they are found (the component
// manager's verify_component: a managed install, the user's path, the system
// search) and how they are run (argv only, own folder as working folder, no
// input, killed when the job is cancelled).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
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
  // Named in the "tardó demasiado" error.
  std::string name;
  // Zero: external_time_limit of nothing (the base limit).
  std::chrono::milliseconds time_limit{0};
};

// How long an outside run over `input_bytes` of input may take: a base of
// two minutes and one more for every 2 MiB, at most an hour.
std::chrono::milliseconds external_time_limit(std::uintmax_t input_bytes);
// The same for the size of a file (0 when it can't be read).
std::chrono::milliseconds external_time_limit_for(const std::filesystem::path& input);

// Runs the program to its end. Fails with Io (the system's text) when it
// can't be started, with Cancelled when the job was cancelled meanwhile, and
// with the Message "<name> tardó demasiado…" when it ran past its limit.
core::Result<core::ProcessResult> run_external(const ExternalRun& run, const ToolContext& ctx);

// Tests only: every outside run gets this limit; nullopt restores the rule.
void set_external_time_limit_for_tests(std::optional<std::chrono::milliseconds> limit);

}  // namespace lumanto::pdf
