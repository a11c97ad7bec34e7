#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

extern char** environ;

namespace lumanto::core {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Process groups of running children, so that shutdown can end them: a child
// of posix_spawn can't be given a parent-death signal.
std::mutex& groups_mutex() {
  static std::mutex m;
  return m;
}
std::set<pid_t>& live_groups() {
  static std::set<pid_t> groups;
  return groups;
}

void register_group(pid_t pgid) {
  std::lock_guard lock(groups_mutex());
  live_groups().insert(pgid);
}
void unregister_group(pid_t pgid) {
  std::lock_guard lock(groups_mutex());
  live_groups().erase(pgid);
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.fd = fds[0];
  write_end.fd = fds[1];
  return true;
}

// One captured output stream: the kept text and the line splitter.
struct Stream {
  Fd fd;
  std::string kept;
  std::string partial;
  std::size_t limit = 0;
  const std::function<void(std::string_view)>* on_line = nullptr;

  void take(const char* data, std::size_t n) {
    if (kept.size() < limit) kept.append(data, std::min(n, limit - kept.size()));
    if (on_line == nullptr || !*on_line) return;
    partial.append(data, n);
    std::size_t start = 0;
    for (std::size_t nl; (nl = partial.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(partial.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      (*on_line)(line);
    }
    partial.erase(0, start);
  }
  void finish() {
    if (on_line != nullptr && *on_line && !partial.empty()) {
      std::string_view line(partial);
      if (line.back() == '\r') line.remove_suffix(1);
      (*on_line)(line);
    }
    partial.clear();
    fd.reset();
  }
};

// Writes to a pipe whose reader may be gone without raising SIGPIPE in the
// host: the signal is blocked on this thread and a pending one is consumed.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t n) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  ssize_t w = ::write(fd, data, n);
  int err = errno;
  if (w < 0 && err == EPIPE) {
    timespec zero{0, 0};
    while (sigtimedwait(&block, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return w;
}

std::mutex g_kept_mutex;
std::vector<std::string> g_kept_from_programs;

std::vector<std::string> build_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> kept;
  {
    std::lock_guard lock(g_kept_mutex);
    kept = g_kept_from_programs;
  }
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    if (extra.count(name) == 0 && std::find(kept.begin(), kept.end(), name) == kept.end()) env.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // Unblocked signals with their default actions, plus `flags`.
  void clean_signals(short flags) {
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

// argv and envp for posix_spawn, over texts they own.
struct SpawnVectors {
  SpawnVectors(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env)
      : argv_text{program}, env_text(std::move(env)) {
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> argv_text, env_text;
  std::vector<char*> argv, envp;
};

}  // namespace

Result<ProcessResult> run_process(const ProcessOptions& options) {
  std::error_code ec;
  fs::path program = fs::absolute(options.program, ec);
  if (ec) return fail(AppError::io(ec));
  fs::path cwd = options.working_dir ? fs::absolute(*options.working_dir, ec) : program.parent_path();

  Stream out, err;
  Fd out_w, err_w, in_r, in_w;
  if (!make_pipe(out.fd, out_w) || !make_pipe(err.fd, err_w)) return fail(AppError::io(errno_text(errno)));
  if (options.stdin_data && !make_pipe(in_r, in_w)) return fail(AppError::io(errno_text(errno)));
  out.limit = err.limit = options.capture_limit;
  out.on_line = &options.on_stdout_line;
  err.on_line = &options.on_stderr_line;

  SpawnSetup setup;
  if (in_r.fd >= 0)
    posix_spawn_file_actions_adddup2(&setup.actions, in_r.fd, 0);
  else
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_w.fd, 2);
  // Nothing of the host beyond the three streams reaches the child, even fds
  // that another thread opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  std::string cwd_text = cwd.string();
  if (!cwd_text.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd_text.c_str());

  posix_spawnattr_setpgroup(&setup.attr, 0);
  setup.clean_signals(POSIX_SPAWN_SETPGROUP);

  std::string program_text = program.string();
  SpawnVectors v(program_text, options.args, build_environment(options.env));
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program_text.c_str(), &setup.actions, &setup.attr, v.argv.data(), v.envp.data());
  if (rc != 0) return fail(AppError::io(errno_text(rc)));
  register_group(pid);
  out_w.reset();
  err_w.reset();
  in_r.reset();
  if (in_w.fd >= 0) ::fcntl(in_w.fd, F_SETFL, ::fcntl(in_w.fd, F_GETFL) | O_NONBLOCK);

  ProcessResult result;
  const std::string empty;
  const std::string& input = options.stdin_data ? *options.stdin_data : empty;
  std::size_t input_done = 0;
  if (in_w.fd >= 0 && input.empty()) in_w.reset();

  const auto started = Clock::now();
  std::optional<Clock::time_point> exited_at;   // the leader has been reaped
  bool killed = false;
  int status = 0;
  bool reaped = false;
  char buffer[65536];

  while (true) {
    if (!reaped) {
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        reaped = true;
        exited_at = Clock::now();
      }
    }
    bool streams_open = out.fd.fd >= 0 || err.fd.fd >= 0;
    if (reaped && !streams_open) break;

    auto now = Clock::now();
    if (!killed && !reaped) {
      bool timeout = options.timeout.count() > 0 && now - started >= options.timeout;
      bool cancel = !timeout && options.cancelled && options.cancelled();
      if (timeout || cancel) {
        // The whole group at once: a child's own children (FFmpeg under
        // yt-dlp, a shell's commands) go with it, whatever they ignore.
        result.timed_out = timeout;
        result.cancelled = cancel;
        ::killpg(pid, SIGKILL);
        killed = true;
      }
    }
    // Leftovers holding the pipes open after the leader ended.
    if (!killed && exited_at && now - *exited_at >= 1s) {
      ::killpg(pid, SIGKILL);
      killed = true;
    }
    if (killed && reaped && (exited_at && now - *exited_at >= 1500ms)) break;

    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out.fd.fd >= 0) { out_i = n; fds[n++] = {out.fd.fd, POLLIN, 0}; }
    if (err.fd.fd >= 0) { err_i = n; fds[n++] = {err.fd.fd, POLLIN, 0}; }
    if (in_w.fd >= 0) { in_i = n; fds[n++] = {in_w.fd, POLLOUT, 0}; }
    // With the pipes closed only the exit is awaited: look again soon.
    int ready = ::poll(fds, n, n == 0 ? 2 : 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;

    auto drain = [&](Stream& s, int i) {
      if (i < 0 || fds[i].revents == 0) return;
      ssize_t r = ::read(s.fd.fd, buffer, sizeof buffer);
      if (r > 0)
        s.take(buffer, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EINTR && errno != EAGAIN))
        s.finish();
    };
    drain(out, out_i);
    drain(err, err_i);
    if (in_i >= 0 && fds[in_i].revents != 0) {
      if (fds[in_i].revents & (POLLERR | POLLHUP)) {
        in_w.reset();
      } else {
        ssize_t w = write_no_sigpipe(in_w.fd, input.data() + input_done, input.size() - input_done);
        if (w > 0) input_done += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || input_done >= input.size()) in_w.reset();
      }
    }
  }
  out.finish();
  err.finish();
  in_w.reset();
  if (!reaped) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  unregister_group(pid);
  result.stdout_text = std::move(out.kept);
  result.stderr_text = std::move(err.kept);
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = -1;
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

Result<void> spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  setup.clean_signals(POSIX_SPAWN_SETSID);

  std::string program_text = program.string();
  SpawnVectors v(program_text, args, build_environment({}));
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program_text.c_str(), &setup.actions, &setup.attr, v.argv.data(), v.envp.data());
  if (rc != 0) return fail(AppError::io(errno_text(rc)));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

void keep_from_programs(std::string name) {
  std::lock_guard lock(g_kept_mutex);
  if (std::find(g_kept_from_programs.begin(), g_kept_from_programs.end(), name) == g_kept_from_programs.end())
    g_kept_from_programs.push_back(std::move(name));
}

void kill_all_processes() {
  std::set<pid_t> groups;
  {
    std::lock_guard lock(groups_mutex());
    groups = live_groups();
  }
  for (pid_t g : groups) ::killpg(g, SIGTERM);
  if (groups.empty()) return;
  // The runners reap their own children; give them a moment, then insist.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(25ms);
    std::lock_guard lock(groups_mutex());
    if (live_groups().empty()) return;
  }
  std::lock_guard lock(groups_mutex());
  for (pid_t g : live_groups()) ::killpg(g, SIGKILL);
}

}  // namespace lumanto::core
