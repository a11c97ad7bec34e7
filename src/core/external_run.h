#pragma once
// The outside-program run of every subsystem, over the process runner: argv
// only, a time limit, cancel through the job's context (the whole process
// group is killed at once), standard output and error delivered line by line
// as they come or kept whole.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "core/tool_context.h"

namespace lumanto::core {

struct ExternalRun {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // Default: the program's own folder.
  std::optional<std::filesystem::path> working_dir;
  std::optional<std::string> stdin_data;
  bool capture = false;  // keep standard output and error whole
  // Each line as it arrives (progress of FFmpeg, yt-dlp), on the run's thread.
  std::function<void(std::string_view)> on_stdout_line;
  std::function<void(std::string_view)> on_stderr_line;
  // Named in the "tardó demasiado" error.
  std::string name;
  // Zero: external_time_limit of nothing (the base limit).
  std::chrono::milliseconds time_limit{0};
  // The address-space ceiling in bytes; zero: default_memory_limit().
  std::uint64_t memory_limit = 0;
};

// How long an outside run over `input_bytes` of input may take: a base of
// two minutes and one more for every 2 MiB, at most an hour.
std::chrono::milliseconds external_time_limit(std::uintmax_t input_bytes);
// The same for the size of a file (0 when it can't be read).
std::chrono::milliseconds external_time_limit_for(const std::filesystem::path& input);

// Whether a failed run's standard error says that it ran out of memory.
bool ran_out_of_memory(const ProcessResult& result);

// Runs the program to its end. Fails with Io (the system's text) when it
// can't be started, with Cancelled when the job was cancelled meanwhile, and
// with the Message "<name> tardó demasiado…" when it ran past its limit (the
// context's limit, when it sets one, in place of the run's). One that failed
// on its memory ceiling fails with "<name> se quedó sin memoria…".
Result<ProcessResult> run_external(const ExternalRun& run, const ToolContext& ctx = {});

}  // namespace lumanto::core
