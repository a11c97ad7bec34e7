/*
 * Runs an outside program through run_process and sorts its outcome: cancelled, out of time and
 * out of memory become errors, and everything else is handed back as a result. The time limits
 * come from the input's size through the two external_time_limit functions, which callers use to
 * fill the run's time_limit.
 */
#include "core/external_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace lumanto::core {

namespace fs = std::filesystem;

std::chrono::milliseconds external_time_limit(std::uintmax_t input_bytes) {
  using namespace std::chrono;
  // One step is 2 MiB, and a part of a step counts for nothing: 5 MiB gives 2 steps and so 4
  // minutes. The cap of 58 steps plus the base of 2 minutes makes the full hour, and keeps the
  // cast to long small.
  constexpr std::uintmax_t kStep = 2u << 20;
  std::uintmax_t steps = std::min<std::uintmax_t>(input_bytes / kStep, 58);
  return duration_cast<milliseconds>(minutes(2) + minutes(1) * static_cast<long>(steps));
}

std::chrono::milliseconds external_time_limit_for(const fs::path& input) {
  std::error_code ec;
  auto size = fs::file_size(input, ec);
  return external_time_limit(ec ? 0 : size);
}

bool ran_out_of_memory(const ProcessResult& result) {
  if (result.success()) return false;
  // Only the end: that is where a program says why it stopped.
  std::string_view err = result.stderr_text;
  if (err.size() > 4096) err = err.substr(err.size() - 4096);
  std::string lower(err);
  // The signs below are in lower case, so "MemoryError" matches too. The cast to unsigned char is
  // needed because tolower is undefined for negative values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view sign : {"vmerror", "out of memory", "cannot allocate memory", "bad_alloc", "memoryerror",
                                "memory allocation failed", "failed to allocate", "not enough memory"})
    if (lower.find(sign) != std::string::npos) return true;
  return false;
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
  // The run's own limit or the base of two minutes; a limit in the context then replaces either,
  // whether it is shorter or longer.
  options.timeout = run.time_limit.count() > 0 ? run.time_limit : external_time_limit(0);
  if (ctx.time_limit.count() > 0) options.timeout = ctx.time_limit;
  options.memory_limit = run.memory_limit;
  if (!run.capture) options.capture_limit = 64 * 1024;
  auto result = run_process(options);
  if (!result) return result;
  // Tested before the time limit, so a run that reports both ends as Cancelled.
  if (result->cancelled) return fail(AppError::cancelled());
  if (result->timed_out) {
    std::string name = run.name.empty() ? run.program.filename().string() : run.name;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count();
    // Only a limit that grew with the input's size says the input was large.
    const bool large = options.timeout > external_time_limit(0);
    return fail(AppError::msg(fmt::format("{} tardó demasiado (más de {} s) y se detuvo.{}", name,
                                          std::max<long long>(seconds, 1),
                                          large ? " Prueba con un archivo más pequeño." : "")));
  }
  if (ran_out_of_memory(*result)) {
    std::string name = run.name.empty() ? run.program.filename().string() : run.name;
    // The same choice the header gives for a limit of zero, so the message names the real ceiling;
    // the shift by 20 turns bytes into MiB.
    std::uint64_t ceiling = options.memory_limit > 0 ? options.memory_limit : default_memory_limit();
    return fail(AppError::msg(fmt::format(
        "{} se quedó sin memoria (límite de {} MB) y se detuvo. Prueba con un archivo más pequeño.", name,
        ceiling >> 20)));
  }
  // A program that failed for another reason is still a value here: the caller must look at
  // success() itself.
  return result;
}

}  // namespace lumanto::core
