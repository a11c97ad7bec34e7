#pragma once
// Outside programs: started with posix_spawn from an argv (never a shell), in a
// process group of their own, stdin from /dev/null unless given, close-on-exec
// for everything else; killed on cancel, on timeout and at shutdown; always
// reaped.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumanto::core {

struct ProcessOptions {
  std::filesystem::path program;  // absolute path of the executable
  std::vector<std::string> args;  // without argv[0]
  // Default: the program's own folder.
  std::optional<std::filesystem::path> working_dir;
  std::optional<std::string> stdin_data;
  // Added to (or replacing in) the inherited environment.
  std::map<std::string, std::string> env;
  // Zero: no limit.
  std::chrono::milliseconds timeout{0};
  // Polled while the program runs; true kills its process group.
  std::function<bool()> cancelled;
  // Called on the runner's thread for each line as it arrives.
  std::function<void(std::string_view)> on_stdout_line;
  std::function<void(std::string_view)> on_stderr_line;
  // Bytes of each stream kept in the result; the rest is dropped.
  std::size_t capture_limit = 16 * 1024 * 1024;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when ended by a signal
  int term_signal = 0;
  bool timed_out = false;
  bool cancelled = false;
  std::string stdout_text;
  std::string stderr_text;
  bool success() const { return exit_code == 0 && !timed_out && !cancelled; }
};

// Fails with an Io error when the program can't be started.
Result<ProcessResult> run_process(const ProcessOptions& options);

// Starts a program that must outlive this one (an installer): a session of
// its own, stdin from /dev/null, the working folder and environment inherited,
// never waited for (a thread of its own reaps it). Fails with an Io error
// when it can't be started.
Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// A variable this program put in its own environment for the web engine's
// processes alone: the programs started here don't inherit it (a value given
// in `env` still counts).
void keep_from_programs(std::string name);

// Kills every process group still running (shutdown).
void kill_all_processes();

}  // namespace lumanto::core
