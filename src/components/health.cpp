#include "components/health.h"

#include "components/verifier.h"
#include "core/process.h"
#include "core/text.h"

namespace lumanto::components {

namespace fs = std::filesystem;
using K = ComponentId::Kind;

Json to_json(const ComponentHealthReport& r) {
  Json j = Json::object();
  j["healthy"] = r.healthy;
  j["version"] = r.version ? Json(*r.version) : Json(nullptr);
  j["message"] = r.message;
  return j;
}

CResult<ComponentHealthReport> probe_component_health(const ComponentId& id, const fs::path& executable) {
  if (id.kind == K::Pdfium) {
    bool present = is_existing_file(executable);
    return ComponentHealthReport{present, std::nullopt, present ? "Biblioteca presente" : "DLL no encontrada"};
  }
  core::ProcessOptions cmd = external_tool_command(executable);
  cmd.args = {(id.kind == K::Ghostscript || id.kind == K::Ffmpeg) ? "-version" : "--version"};
  cmd.timeout = kHealthTestTimeout;
  auto run = core::run_process(cmd);
  if (!run) return cfail(ComponentError::msg("No se pudo ejecutar el proceso: " + run.error().text()));

  std::string joined = core::to_utf8_lossy(run->stdout_text) + core::to_utf8_lossy(run->stderr_text);
  std::string first = joined.substr(0, joined.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  first = trim_ws(first);
  std::optional<std::string> version;
  if (!first.empty()) version = first;

  // Only a clean exit counts: a program that prints something and exits with
  // an error (a Python traceback of a broken yt-dlp, a loader line) is broken,
  // and its first line is no version.
  bool healthy = run->exit_code == 0 && !run->timed_out;
  if (!healthy) version.reset();
  ComponentHealthReport report;
  report.healthy = healthy;
  report.version = version;
  report.message = healthy ? "Componente operativo" : "Prueba fallida: " + trim_ws(core::to_utf8_lossy(run->stderr_text));
  return report;
}

}  // namespace lumanto::components
