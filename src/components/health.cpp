#include "components/health.h"

#include <fmt/format.h>

#include <cstring>

#include "components/verifier.h"
#include "core/process.h"
#include "core/text.h"

namespace lumanto::components {

namespace fs = std::filesystem;
using K = ComponentId::Kind;

Json to_json(const ComponentHealthReport& r) {
  Json j = Json::object();
  j["healthy"] = r.healthy;
  j["version"] = or_null(r.version);
  j["message"] = r.message;
  return j;
}

namespace {

// At most this much of what a failed program said goes into the report.
constexpr std::size_t kReasonChars = 300;

std::string cut(std::string text) { return core::cut_utf8(std::move(text), kReasonChars); }

// Why a run that didn't end cleanly failed, in the user's words.
std::string failure_reason(const core::ProcessResult& run, std::chrono::milliseconds limit) {
  if (run.timed_out)
    return fmt::format("no terminó en {} s", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  std::string said = trim_ws(core::to_utf8_lossy(run.stderr_text));
  if (!said.empty()) return cut(std::move(said));
  if (run.term_signal != 0) {
    const char* abbrev = ::sigabbrev_np(run.term_signal);
    return fmt::format("terminó por la señal {}{}", run.term_signal,
                       abbrev != nullptr ? fmt::format(" (SIG{})", abbrev) : std::string());
  }
  std::string out = trim_ws(core::to_utf8_lossy(run.stdout_text));
  std::string first = out.substr(0, out.find('\n'));
  return fmt::format("salió con el código {}{}", run.exit_code, first.empty() ? "" : ": " + cut(trim_ws(first)));
}

}  // namespace

CResult<ComponentHealthReport> probe_component_health(const ComponentId& id, const fs::path& executable,
                                                      std::chrono::milliseconds time_limit) {
  if (id.kind == K::Pdfium) {
    bool present = is_existing_file(executable);
    return ComponentHealthReport{present, std::nullopt, present ? "Biblioteca presente" : "DLL no encontrada"};
  }
  core::ProcessOptions cmd = external_tool_command(executable);
  cmd.args = {(id.kind == K::Ghostscript || id.kind == K::Ffmpeg) ? "-version" : "--version"};
  cmd.timeout = time_limit;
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
  report.message = healthy ? "Componente operativo" : "Prueba fallida: " + failure_reason(*run, time_limit);
  return report;
}

}  // namespace lumanto::components
