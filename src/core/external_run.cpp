#include "core/external_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace lumanto::core {

namespace fs = std::filesystem;

std::chrono::milliseconds external_time_limit(std::uintmax_t input_bytes) {
  using namespace std::chrono;
  constexpr std::uintmax_t kStep = 2u << 20;
  std::uintmax_t steps = std::min<std::uintmax_t>(input_bytes / kStep, 58);
  return duration_cast<milliseconds>(minutes(2) + minutes(1) * static_cast<long>(steps));
}

std::chrono::milliseconds external_time_limit_for(const fs::path& input) {
  std::error_code ec;
  auto size = fs::file_size(input, ec);
  return external_time_limit(ec ? 0 : size);
}

Result<ProcessResult> run_external(const ExternalRun& run, const ToolContext& ctx) {
  if (ctx.is_cancelled()) return fail(AppError::cancelled());
  ProcessOptions options;
  options.program = run.program;
  options.args = run.args;
  options.env = run.env;
  options.working_dir = run.working_dir;
  options.stdin_data = run.stdin_data;
  options.cancelled = ctx.cancelled;
  options.on_stdout_line = run.on_stdout_line;
  options.on_stderr_line = run.on_stderr_line;
  options.timeout = run.time_limit.count() > 0 ? run.time_limit : external_time_limit(0);
  if (ctx.time_limit.count() > 0) options.timeout = ctx.time_limit;
  if (!run.capture) options.capture_limit = 64 * 1024;
  auto result = run_process(options);
  if (!result) return result;
  if (result->cancelled) return fail(AppError::cancelled());
  if (result->timed_out) {
    std::string name = run.name.empty() ? run.program.filename().string() : run.name;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count();
    return fail(AppError::msg(
        fmt::format("{} tardó demasiado (más de {} s) y se detuvo. Prueba con un archivo más pequeño.", name,
                    std::max<long long>(seconds, 1))));
  }
  return result;
}

}  // namespace lumanto::core
