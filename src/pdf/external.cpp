#include "pdf/external.h"

#include <map>
#include <mutex>

#if __has_include("components/components.h")
#include "components/components.h"
#define LUMANTO_HAVE_COMPONENTS 1
#endif

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
std::mutex& override_mutex() {
  static std::mutex m;
  return m;
}
std::map<ExternalTool, fs::path>& overrides() {
  static std::map<ExternalTool, fs::path> m;
  return m;
}

[[maybe_unused]] std::string_view key_of(ExternalTool tool) {
  switch (tool) {
    case ExternalTool::Ghostscript: return "ghostscript";
    case ExternalTool::LibreOffice: return "libreoffice";
    case ExternalTool::Tesseract: return "tesseract";
  }
  return "ghostscript";
}

#ifdef LUMANTO_HAVE_COMPONENTS
components::ComponentId component_of(ExternalTool tool) {
  using K = components::ComponentId::Kind;
  switch (tool) {
    case ExternalTool::Ghostscript: return components::ComponentId::of(K::Ghostscript);
    case ExternalTool::LibreOffice: return components::ComponentId::of(K::Libreoffice);
    case ExternalTool::Tesseract: return components::ComponentId::of(K::Tesseract);
  }
  return components::ComponentId::of(K::Ghostscript);
}
#endif
}  // namespace

void set_external_tool_for_tests(ExternalTool tool, std::optional<fs::path> path) {
  std::lock_guard lock(override_mutex());
  if (path)
    overrides()[tool] = *path;
  else
    overrides().erase(tool);
}

core::Result<fs::path> resolve_external_tool(ExternalTool tool) {
  {
    std::lock_guard lock(override_mutex());
    if (auto it = overrides().find(tool); it != overrides().end()) return it->second;
  }
#ifdef LUMANTO_HAVE_COMPONENTS
  auto resolved = components::verify_component(component_of(tool));
  if (!resolved) return core::fail(resolved.error());
  return resolved->executable_path;
#else
  return core::fail(core::AppError::validation("Componente no disponible: " + std::string(key_of(tool)) +
                                               ". Instálalo desde Ajustes → Componentes."));
#endif
}

core::Result<fs::path> resolve_ghostscript() { return resolve_external_tool(ExternalTool::Ghostscript); }
core::Result<fs::path> resolve_libreoffice() { return resolve_external_tool(ExternalTool::LibreOffice); }
core::Result<fs::path> resolve_tesseract() { return resolve_external_tool(ExternalTool::Tesseract); }

core::Result<core::ProcessResult> run_external(const ExternalRun& run, const ToolContext& ctx) {
  core::ProcessOptions options;
#ifdef LUMANTO_HAVE_COMPONENTS
  options = components::external_tool_command(run.program);
#else
  options.program = run.program;
  if (run.program.has_parent_path()) options.working_dir = run.program.parent_path();
#endif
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
