#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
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

bool is_secret_variable(std::string_view name) {
  if (name == "GROQ_API_KEY") return true;
  if (!name.starts_with("LUMANTO_")) return false;
  for (std::string_view word : {"KEY", "TOKEN", "SECRET", "PASSWORD"})
    if (name.find(word) != std::string_view::npos) return true;
  return false;
}

namespace {

// Process groups of running children, so that shutdown can end them: a
// child can't be given a parent-death signal that survives its exec'ing
// as another user or program. A group leaves the set once its run has
// reaped everything it left behind.
std::mutex& groups_mutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& groups_changed() {
  static std::condition_variable cv;
  return cv;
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
  {
    std::lock_guard lock(groups_mutex());
    live_groups().erase(pgid);
  }
  groups_changed().notify_all();
}

// Waits up to `limit` for every run to end; true when none is left.
bool wait_for_runs(std::chrono::milliseconds limit) {
  std::unique_lock lock(groups_mutex());
  return groups_changed().wait_for(lock, limit, [] { return live_groups().empty(); });
}

// The host adopts whatever a run leaves orphaned (a daemon's `setsid cmd &`
// included) instead of init: what outlives a run's leader is then a child of
// this process, found without reading anyone else's.
void become_subreaper() {
  static std::once_flag once;
  std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
}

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

std::atomic<std::uint64_t> g_run_counter{0};

// Every run's processes carry this variable, so that the ones that left its
// process group or session (a daemon's `setsid cmd &`) are still found.
constexpr std::string_view kRunMarker = "LUMANTO_RUN";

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
    if (is_secret_variable(name) || name == kRunMarker) continue;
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


std::string run_marker_prefix() { return std::string(kRunMarker) + "=" + std::to_string(::getpid()) + "-"; }

std::string read_small_file(const std::string& path, std::size_t limit) {
  std::string data;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buf[8192];
  ssize_t r = 0;
  while (data.size() < limit && ((r = ::read(fd, buf, sizeof buf)) > 0 || (r < 0 && errno == EINTR)))
    if (r > 0) data.append(buf, static_cast<std::size_t>(r));
  ::close(fd);
  return data;
}

// This process's children, whichever of its threads they belong to: the
// ones it started and the ones it adopted.
std::vector<pid_t> own_children() {
  std::vector<pid_t> pids;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return pids;
  while (dirent* d = ::readdir(tasks)) {
    if (d->d_name[0] == '.') continue;
    std::string list = read_small_file(std::string("/proc/self/task/") + d->d_name + "/children", 1 << 20);
    const char* p = list.c_str();
    char* end = nullptr;
    for (long pid; (pid = std::strtol(p, &end, 10)) > 0; p = end) pids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(tasks);
  return pids;
}

struct ChildState {
  char state = 0;
  pid_t pgrp = 0;
};

std::optional<ChildState> child_state(pid_t pid) {
  std::string text = read_small_file("/proc/" + std::to_string(pid) + "/stat", 1024);
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  ChildState st;
  int pgrp = 0;
  // Fields after the name: state, ppid, pgrp.
  if (std::sscanf(text.c_str() + close + 2, "%c %*d %d", &st.state, &pgrp) != 2) return std::nullopt;
  st.pgrp = pgrp;
  return st;
}

// The environment a child started its program with holds `entry` (exactly,
// or as a prefix of one variable).
enum class Marked { Yes, No, Unreadable };
Marked carries_marker(pid_t pid, const std::string& entry, bool prefix) {
  std::string data = read_small_file("/proc/" + std::to_string(pid) + "/environ", 1u << 20);
  // Empty: caught between its old program and its new one.
  if (data.empty()) return Marked::Unreadable;
  for (std::size_t at = 0; at < data.size();) {
    std::size_t z = data.find('\0', at);
    std::string_view var(data.data() + at, (z == std::string::npos ? data.size() : z) - at);
    if (prefix ? var.starts_with(entry) : var == entry) return Marked::Yes;
    if (z == std::string::npos) break;
    at = z + 1;
  }
  return Marked::No;
}

struct Leftovers {
  std::vector<pid_t> found;
  bool unreadable = false;
};

// Children of this process that belong to a run: in its group (`pgid`, zero
// for none) or carrying its marker. The leaders of other runs are theirs to
// reap and are passed over. A child that is already a zombie outside the
// group can no longer say whose it is.
Leftovers find_leftovers(pid_t pgid, const std::string& marker, bool prefix) {
  std::set<pid_t> leaders;
  {
    std::lock_guard lock(groups_mutex());
    leaders = live_groups();
  }
  Leftovers out;
  for (pid_t pid : own_children()) {
    if (leaders.count(pid) != 0) continue;
    auto st = child_state(pid);
    if (!st) continue;
    if (pgid > 0 && st->pgrp == pgid) {
      out.found.push_back(pid);
      continue;
    }
    if (st->state == 'Z' || st->state == 'X') continue;
    switch (carries_marker(pid, marker, prefix)) {
      case Marked::Yes: out.found.push_back(pid); break;
      case Marked::Unreadable: out.unreadable = true; break;
      case Marked::No: break;
    }
  }
  return out;
}

// Ends and reaps everything a run left behind once its leader is reaped:
// its group, and what left the group or the session on its way (adopted by
// this process). Nothing is read of other processes; the common case (an
// empty group, no adopted child) costs one signal and one look at this
// process's own children.
void end_leftovers(pid_t pgid, const std::string& marker) {
  auto pause = 1ms;
  for (int pass = 0; pass < 64; ++pass) {
    const bool group = ::kill(-pgid, 0) == 0 || errno == EPERM;
    if (group) ::killpg(pgid, SIGKILL);
    Leftovers left = find_leftovers(pgid, marker, false);
    for (pid_t pid : left.found) ::kill(pid, SIGKILL);
    // Each of them is a child of this process and dies of SIGKILL; what it
    // started is adopted in turn and found by the next pass.
    for (pid_t pid : left.found)
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    if (!group && left.found.empty() && !left.unreadable) return;
    if (left.found.empty()) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
  }
}

// What the child does between fork and exec: async-signal-safe calls only.
struct ChildSetup {
  int in_fd = -1, out_fd = -1, err_fd = -1, report_fd = -1;
  const char* cwd = nullptr;
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  rlim_t memory_limit = RLIM_INFINITY;
};

[[noreturn]] void exec_child(const ChildSetup& c) {
  ::setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int err = 0;
  if (::dup2(c.in_fd, 0) < 0 || ::dup2(c.out_fd, 1) < 0 || ::dup2(c.err_fd, 2) < 0) err = errno;
  // Nothing of the host beyond the three streams reaches the program, even
  // fds that another thread opened without close-on-exec (the report pipe
  // closes itself on exec).
  if (err == 0) {
    if (c.report_fd > 3) ::close_range(3, static_cast<unsigned>(c.report_fd) - 1, 0);
    ::close_range(static_cast<unsigned>(c.report_fd) + 1, ~0u, 0);
  }
  if (err == 0 && c.cwd != nullptr && ::chdir(c.cwd) != 0) err = errno;
  if (err == 0 && c.memory_limit != RLIM_INFINITY) {
    rlimit limit{c.memory_limit, c.memory_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) err = errno;
  }
  if (err == 0) {
    ::execve(c.program, c.argv, c.envp);
    err = errno;
  }
  ssize_t ignored = ::write(c.report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

Result<ProcessResult> run_process(const ProcessOptions& options) {
  become_subreaper();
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

  Fd null_in, report_r, report_w;
  if (in_r.fd < 0) {
    null_in.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in.fd < 0) return fail(AppError::io(errno_text(errno)));
  }
  if (!make_pipe(report_r, report_w)) return fail(AppError::io(errno_text(errno)));
  std::string cwd_text = cwd.string();

  std::string program_text = program.string();
  std::vector<std::string> argv_text;
  argv_text.reserve(options.args.size() + 1);
  argv_text.push_back(program_text);
  for (const auto& a : options.args) argv_text.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string marker = run_marker_prefix() + std::to_string(++g_run_counter);
  std::vector<std::string> env_text = build_environment(options.env);
  env_text.push_back(marker);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  ChildSetup child;
  child.in_fd = in_r.fd >= 0 ? in_r.fd : null_in.fd;
  child.out_fd = out_w.fd;
  child.err_fd = err_w.fd;
  child.report_fd = report_w.fd;
  child.cwd = cwd_text.empty() ? nullptr : cwd_text.c_str();
  child.program = program_text.c_str();
  child.argv = argv.data();
  child.envp = envp.data();
  const std::uint64_t ceiling = options.memory_limit > 0 ? options.memory_limit : default_memory_limit();
  child.memory_limit = static_cast<rlim_t>(ceiling);

  // A fork rather than posix_spawn: the memory ceiling has to be set in the
  // child before exec, and posix_spawn has no attribute for it. _Fork runs
  // no atfork handlers of the libraries in the host (the child only execs).
  pid_t pid = ::_Fork();
  if (pid < 0) return fail(AppError::io(errno_text(errno)));
  if (pid == 0) exec_child(child);
  ::setpgid(pid, pid);  // also here, so that a kill never misses the group
  report_w.reset();
  int child_errno = 0;
  ssize_t got;
  while ((got = ::read(report_r.fd, &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(AppError::io(errno_text(child_errno)));
  }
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

  // The exit wakes the same poll as the pipes; a kernel without pidfds
  // (before 5.3) has the runner look again every few milliseconds.
  Fd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  const auto started = Clock::now();
  std::optional<Clock::time_point> exited_at;   // the leader has been reaped
  bool killed = false;
  bool cleared = false;  // what the leader left has been ended
  int status = 0;
  bool reaped = false;
  char buffer[65536];

  // Time left until `when`, for the poll; -1 when nothing is awaited.
  auto until = [](Clock::time_point now, Clock::time_point when, int wait) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    int ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    return wait < 0 ? ms : std::min(wait, ms);
  };

  while (true) {
    if (!reaped) {
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        reaped = true;
        exited_at = Clock::now();
        exit_fd.reset();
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
    // Leftovers holding the pipes open after the leader ended (at once
    // when the run was killed).
    if (exited_at && !cleared && (killed || now - *exited_at >= 1s)) {
      end_leftovers(pid, marker);
      killed = cleared = true;
    }
    if (killed && reaped && (exited_at && now - *exited_at >= 1500ms)) break;

    pollfd fds[4];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out.fd.fd >= 0) { out_i = n; fds[n++] = {out.fd.fd, POLLIN, 0}; }
    if (err.fd.fd >= 0) { err_i = n; fds[n++] = {err.fd.fd, POLLIN, 0}; }
    if (in_w.fd >= 0) { in_i = n; fds[n++] = {in_w.fd, POLLOUT, 0}; }
    if (exit_fd.fd >= 0) fds[n++] = {exit_fd.fd, POLLIN, 0};
    int wait = -1;
    if (!reaped) {
      if (exit_fd.fd < 0) wait = 5;
      if (!killed && options.cancelled) wait = wait < 0 ? 50 : std::min(wait, 50);
      if (!killed && options.timeout.count() > 0) wait = until(now, started + options.timeout, wait);
    } else {
      wait = until(now, *exited_at + (killed ? 1500ms : 1s), wait);
    }
    int ready = ::poll(fds, static_cast<nfds_t>(n), wait);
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
  // What stayed in the group, or left it or the session on its way: nothing
  // of a run outlives it. The group stays listed until then, so that a
  // shutdown waits for this.
  end_leftovers(pid, marker);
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

namespace {
// Starts a program in a session of its own whose end a thread of its own
// reaps; `keep_fd`, if any, becomes its descriptor 3.
Result<void> spawn_detached_with(const std::string& program_text, const std::vector<std::string>& args,
                                 int keep_fd) {
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, keep_fd, 3);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, keep_fd >= 0 ? 4 : 3);
  setup.clean_signals(POSIX_SPAWN_SETSID);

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
}  // namespace

Result<void> spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
  return spawn_detached_with(program.string(), args, -1);
}

Result<void> spawn_detached_fd(int fd, const std::vector<std::string>& args) {
  // A dup2 onto itself would keep close-on-exec.
  int moved = -1;
  if (fd == 3) {
    moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 4);
    if (moved < 0) return fail(AppError::io(errno_text(errno)));
    fd = moved;
  }
  struct CloseMoved {
    int fd;
    ~CloseMoved() {
      if (fd >= 0) ::close(fd);
    }
  } close_moved{moved};
  // Descriptor 3 without close-on-exec: a script's interpreter opens it again
  // by its /proc name.
  return spawn_detached_with("/proc/self/fd/3", args, fd);
}

std::uint64_t default_memory_limit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  constexpr std::uint64_t kFloor = 2ull << 30;
  if (pages <= 0 || page <= 0) return kFloor;
  return std::max(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2, kFloor);
}

namespace {
// The environment is the process's own, and so is what was taken out of it.
std::mutex g_held_mutex;
std::map<std::string, std::string>& held_secrets() {
  static std::map<std::string, std::string> held;
  return held;
}
}  // namespace

void hold_secrets_from_environment() {
  std::vector<std::string> names;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string name(entry.substr(0, entry.find('=')));
    if (is_secret_variable(name)) names.push_back(name);
  }
  std::lock_guard lock(g_held_mutex);
  for (const auto& name : names) {
    if (const char* value = std::getenv(name.c_str())) held_secrets()[name] = value;
    ::unsetenv(name.c_str());
  }
}

std::optional<std::string> secret_from_environment(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  std::lock_guard lock(g_held_mutex);
  auto it = held_secrets().find(name);
  if (it != held_secrets().end()) return it->second;
  return std::nullopt;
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
  if (groups.empty()) return;
  for (pid_t g : groups) ::killpg(g, SIGTERM);
  // The runners reap their own children and what those left behind; give
  // them a moment, then insist.
  if (wait_for_runs(500ms)) return;
  {
    std::lock_guard lock(groups_mutex());
    groups = live_groups();
  }
  for (pid_t g : groups) ::killpg(g, SIGKILL);
  // What left its run's group and still holds its pipes: the run would wait
  // for it a while before ending it.
  auto left = find_leftovers(0, run_marker_prefix(), true).found;
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  for (pid_t pid : left)
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  (void)wait_for_runs(3s);
}

}  // namespace lumanto::core
