#include "pdf/external.h"

#include <map>
#include <mutex>

#include "components/verifier.h"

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

std::string_view key_of(ExternalTool tool) {
  switch (tool) {
    case ExternalTool::Ghostscript: return "ghostscript";
    case ExternalTool::LibreOffice: return "libreoffice";
    case ExternalTool::Tesseract: return "tesseract";
  }
  return "ghostscript";
}

components::ComponentId component_of(ExternalTool tool) {
  using K = components::ComponentId::Kind;
  switch (tool) {
    case ExternalTool::Ghostscript: return components::ComponentId::of(K::Ghostscript);
    case ExternalTool::LibreOffice: return components::ComponentId::of(K::Libreoffice);
    case ExternalTool::Tesseract: return components::ComponentId::of(K::Tesseract);
  }
  return components::ComponentId::of(K::Ghostscript);
}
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
    if (auto it = overrides().find(tool); it != overrides().end()) {
      if (it->second.empty())
        return core::fail(core::AppError::validation("Componente no disponible: " + std::string(key_of(tool)) +
                                                     ". Instálalo desde Ajustes → Componentes."));
      return it->second;
    }
  }
  // The system search of the component manager; its verify_component (which
  // also reads the installed row and the user's path) takes this place once
  // it is implemented.
  auto id = component_of(tool);
  auto resolved = components::resolve_with(id, std::nullopt, std::nullopt);
  if (!resolved) return core::fail(core::AppError::validation(components::not_available_text(id)));
  return resolved->executable_path;
}

core::Result<fs::path> resolve_ghostscript() { return resolve_external_tool(ExternalTool::Ghostscript); }
core::Result<fs::path> resolve_libreoffice() { return resolve_external_tool(ExternalTool::LibreOffice); }
core::Result<fs::path> resolve_tesseract() { return resolve_external_tool(ExternalTool::Tesseract); }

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
