#pragma once
// Outside programs: started from an argv (never a shell), in a process group
// of their own, stdin from /dev/null unless given, close-on-exec for
// everything else, under an address-space ceiling, without the host's
// secrets in their environment; killed on cancel, on timeout and at shutdown
// with whatever they started, even outside their group; always reaped. The
// first run makes this process the child subreaper of what it starts, so that
// an orphan of a run is adopted here (and ended by its run) rather than by init.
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

namespace lumanto::core {

struct ProcessOptions {
  std::filesystem::path program;  // absolute path of the executable
  std::vector<std::string> args;  // without argv[0]
  // Default: the program's own folder.
  std::optional<std::filesystem::path> working_dir;
  std::optional<std::string> stdin_data;
  // Added to (or replacing in) the inherited environment, which never passes
  // on GROQ_API_KEY or a LUMANTO_ variable naming a key, token, secret or
  // password (a value given here still counts).
  std::map<std::string, std::string> env;
  // Zero: no limit.
  std::chrono::milliseconds timeout{0};
  // Polled while the program runs; true kills its process group.
  std::function<bool()> cancelled;
  // Called on the runner's thread for each line as it arrives.
  std::function<void(std::string_view)> on_stdout_line;
  std::function<void(std::string_view)> on_stderr_line;
  // The child's address-space ceiling in bytes; zero: default_memory_limit().
  std::uint64_t memory_limit = 0;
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
// The same for the program open at `fd`: the child gets it as descriptor 3
// and starts "/proc/self/fd/3", so what runs is that open file and never
// whatever a path names by then. `fd` stays open here.
Result<void> spawn_detached_fd(int fd, const std::vector<std::string>& args);

// The ceiling of a run that sets none: half the machine's memory, at least
// 2 GiB, so that a runaway program can't take the machine down with it.
std::uint64_t default_memory_limit();

// The AI key and any of our own variables that holds a key, token, secret or
// password: no child inherits them.
bool is_secret_variable(std::string_view name);

// Takes every secret variable out of this process's own environment, so that
// processes started by libraries (the web engine's) don't inherit them
// either, and keeps their values for secret_from_environment. Call first
// thing in main, before any thread starts.
void hold_secrets_from_environment();
// A secret variable's value: the environment's, else the one held at start.
std::optional<std::string> secret_from_environment(const std::string& name);

// A variable this program put in its own environment for the web engine's
// processes alone: the programs started here don't inherit it (a value given
// in `env` still counts).
void keep_from_programs(std::string name);

// Kills every process group still running (shutdown).
void kill_all_processes();

}  // namespace lumanto::core
