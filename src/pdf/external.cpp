/*
 * Finds the outside programs through the component manager and runs them under a time limit and
 * the job's cancel flag. run_external turns a cancelled or overrun process into an error; a caller
 * that gets a result still has to look at its exit code, since a non-zero one is not an error
 * here. The shared state is the test limit, reached under limit_mutex, which wins over both the
 * caller's limit and the size rule.
 */
#include "pdf/external.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <system_error>

namespace lumanto::pdf {

namespace fs = std::filesystem;
using K = components::ComponentId::Kind;

namespace {
std::mutex& limit_mutex() {
  static std::mutex m;
  return m;
}

std::optional<std::chrono::milliseconds>& limit_override() {
  static std::optional<std::chrono::milliseconds> limit;
  return limit;
}
}  // namespace

core::Result<fs::path> resolve_component(K kind) {
  auto resolved = components::verify_component(components::ComponentId::of(kind));
  if (!resolved) return core::fail(resolved.error());
  return resolved->executable_path;
}

core::Result<fs::path> resolve_ghostscript() { return resolve_component(K::Ghostscript); }
core::Result<fs::path> resolve_libreoffice() { return resolve_component(K::Libreoffice); }
core::Result<fs::path> resolve_tesseract() { return resolve_component(K::Tesseract); }

void set_external_time_limit_for_tests(std::optional<std::chrono::milliseconds> limit) {
  std::lock_guard lock(limit_mutex());
  limit_override() = limit;
}

std::chrono::milliseconds external_time_limit(std::uintmax_t input_bytes) {
  using namespace std::chrono;
  // Steps are whole 2 MiB blocks: 5 MiB gives 2 steps and so 4 minutes. The cap of 58 keeps the
  // sum at 60 minutes, reached from 116 MiB on.
  constexpr std::uintmax_t kStep = 2u << 20;
  std::uintmax_t steps = std::min<std::uintmax_t>(input_bytes / kStep, 58);
  return duration_cast<milliseconds>(minutes(2) + minutes(1) * static_cast<long>(steps));
}

std::chrono::milliseconds external_time_limit_for(const fs::path& input) {
  std::error_code ec;
  auto size = fs::file_size(input, ec);
  return external_time_limit(ec ? 0 : size);
}

core::Result<core::ProcessResult> run_external(const ExternalRun& run, const ToolContext& ctx) {
  if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
  core::ProcessOptions options = components::external_tool_command(run.program);
  options.args = run.args;
  for (const auto& [k, v] : run.env) options.env[k] = v;
  options.cancelled = ctx.cancelled;
  options.timeout = run.time_limit.count() > 0 ? run.time_limit : external_time_limit(0);
  {
    std::lock_guard lock(limit_mutex());
    if (limit_override()) options.timeout = *limit_override();
  }
  if (!run.capture) options.capture_limit = 64 * 1024;
  auto result = core::run_process(options);
  if (!result) return result;
  // Tested before the time-out, so a run marked as both is reported as cancelled.
  if (result->cancelled) return core::fail(core::AppError::cancelled());
  if (result->timed_out) {
    std::string name = run.name.empty() ? run.program.filename().string() : run.name;
    // The cast drops fractions: a limit of 200 ms gives 0, which the message shows as 1.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count();
    return core::fail(core::AppError::msg(
        fmt::format("{} tardó demasiado (más de {} s) y se detuvo. Prueba con un archivo más pequeño.", name,
                    std::max<long long>(seconds, 1))));
  }
  return result;
}

}  // namespace lumanto::pdf
