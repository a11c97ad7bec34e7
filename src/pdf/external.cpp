#include "pdf/external.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;
using K = components::ComponentId::Kind;

core::Result<fs::path> resolve_component(K kind) {
  auto resolved = components::verify_component(components::ComponentId::of(kind));
  if (!resolved) return core::fail(resolved.error());
  return resolved->executable_path;
}

core::Result<fs::path> resolve_ghostscript() { return resolve_component(K::Ghostscript); }
core::Result<fs::path> resolve_libreoffice() { return resolve_component(K::Libreoffice); }
core::Result<fs::path> resolve_tesseract() { return resolve_component(K::Tesseract); }

core::Result<core::ProcessResult> run_external(const ExternalRun& run, const ToolContext& ctx) {
  core::ProcessOptions options = components::external_tool_command(run.program);
  options.args = run.args;
  for (const auto& [k, v] : run.env) options.env[k] = v;
  options.cancelled = ctx.cancelled;
  if (!run.capture) options.capture_limit = 64 * 1024;
  auto result = core::run_process(options);
  if (!result) return result;
  if (result->cancelled) return core::fail(core::AppError::cancelled());
  return result;
}

}  // namespace lumanto::pdf
