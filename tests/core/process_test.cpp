/*
 * Runs real shell scripts through run_process and spawn_detached and checks what comes back: exit
 * codes, captured output, line callbacks, errors and the environment the child saw. Other tests
 * end a run by timeout, cancel or kill_all_processes, then look for processes left behind,
 * including ones that moved to a session of their own. Tests that act during a run put run_process
 * on a second thread and wait for a sign from the script, a printed line or a pid file, before
 * they go on. The tests lean on Linux's /proc and on tools such as setsid.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <thread>

#include "core/process.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace lumanto;
using namespace std::chrono_literals;

namespace {

// Wraps a script as the single argument after -c, so the shell parses it and no quoting is needed
// on the way. Variables such as $$ are expanded in the child, not in the test.
core::ProcessOptions sh(std::string script) {
  core::ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(script)};
  return o;
}

// Running, and not a zombie waiting for its parent.
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  // The stat file is gone once the process has been reaped, so a failed read means not alive.
  if (!std::getline(stat, text)) return false;
  // The line reads like "123 (sleep) S 1 ...". The name in brackets may itself hold a ")", so the
  // search runs from the end; the state letter stands two characters after the last one.
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace

TEST(Process, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int exit_code;
    int signal;
  };
  // A program ended by a signal has no exit code, so it reports -1 together with the signal. 127
  // is what a shell gives for an unknown command; here it must arrive as an ordinary exit code,
  // not as a failure to start.
  const Case cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"exit 127", 127, 0},
      {"kill -TERM $$", -1, SIGTERM},
  };
  for (const auto& c : cases) {
    auto r = core::run_process(sh(c.script));
    ASSERT_TRUE(r) << c.script << ": " << r.error().display();
    EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(r->term_signal, c.signal) << c.script;
    EXPECT_EQ(r->success(), c.exit_code == 0) << c.script;
  }
}

TEST(Process, StdinIsNullUnlessGiven) {
  // wc sees the end of its input at once and counts 0 bytes. A child that inherited the test's own
  // input could wait there for ever.
  auto empty = core::run_process(sh("wc -c"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->stdout_text, "0\n");

  auto o = sh("cat");
  // More than a pipe holds by default on Linux (64 KiB). cat writes back while it still reads, so
  // the runner has to feed input and drain output by turns; writing everything first would block
  // both sides.
  o.stdin_data = std::string(300000, 'x') + "end";
  auto given = core::run_process(o);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->stdout_text, *o.stdin_data);
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // 2 MB on standard error before anything on standard output: a runner that
  // read standard output to its end first would leave the child blocked.
  auto o = sh("line=$(printf '%01000d' 0); yes $line | head -n 2000 >&2; yes $line | head -n 2000");
  std::size_t out_lines = 0, err_lines = 0;
  o.on_stdout_line = [&](std::string_view l) { out_lines += l.size() == 1000; };
  o.on_stderr_line = [&](std::string_view l) { err_lines += l.size() == 1000; };
  // If the child did block, the run would end after a minute and the checks below would fail,
  // instead of the whole test hanging.
  o.timeout = 60s;
  auto r = core::run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
  // Each line is 1000 zeros and a line feed, so 2000 lines make 2002000 bytes in the captured
  // text. The callbacks get the line without its line feed, hence the 1000 they count.
  EXPECT_EQ(r->stdout_text.size(), 2000u * 1001u);
  EXPECT_EQ(r->stderr_text.size(), 2000u * 1001u);
  EXPECT_EQ(out_lines, 2000u);
  EXPECT_EQ(err_lines, 2000u);
}

TEST(Process, LineCallbacksSplitOnLineFeedsAndKeepTheLastPartialLine) {
  auto o = sh("printf 'a\\r\\nb\\n\\nc'");
  std::vector<std::string> lines;
  o.on_stdout_line = [&](std::string_view l) { lines.emplace_back(l); };
  ASSERT_TRUE(core::run_process(o));
  // The carriage return before a line feed is dropped, an empty line is still delivered, and "c"
  // comes at the end of the output although no line feed follows it.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(Process, CaptureLimitKeepsTheStartOfTheOutput) {
  auto o = sh("head -c 100000 /dev/zero | tr '\\0' a");
  // Of the 100000 bytes the script prints, the result holds the first 10.
  o.capture_limit = 10;
  auto r = core::run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "aaaaaaaaaa");
}

TEST(Process, TimeoutKillsTheProgram) {
  auto o = sh("sleep 30");
  o.timeout = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto r = core::run_process(o);
  // Running out of time is a result with timed_out set, not an error, so callers have to look at
  // the flag or at success().
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->success());
  // Far below the 30 seconds of the sleep, so the run can't have waited for the program to finish
  // by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Process, CancelKillsTheWholeGroup) {
  testkit::TempDir dir;
  fs::path pid_file = dir.path() / "grandchild.pid";
  // The child starts a grandchild of its own and waits for it.
  auto o = sh("sleep 60 & echo $! > '" + pid_file.string() + "'; wait");
  std::atomic<bool> cancel{false};
  // Polled by the run while the trigger thread sets the value, hence the atomic.
  o.cancelled = [&] { return cancel.load(); };
  std::thread trigger([&] {
    for (int i = 0; i < 200 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
    // The shell creates the file before echo writes the pid into it, so the file may exist and
    // still be empty for a moment.
    std::this_thread::sleep_for(50ms);
    cancel = true;
  });
  auto r = core::run_process(o);
  trigger.join();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cancelled);
  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  ASSERT_GT(grandchild, 0);
  // Signal 0 sends nothing and just asks whether the pid exists. A zombie would still answer 0, so
  // ESRCH means the grandchild has been ended and reaped as well.
  EXPECT_EQ(::kill(grandchild, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, LeftoverChildHoldingThePipesDoesNotHangTheRunner) {
  auto start = std::chrono::steady_clock::now();
  // The sleep inherits the output pipe and keeps it open for 30 seconds after the shell is gone.
  // The run therefore has to finish on the program's exit and not wait for the end of the stream.
  auto r = core::run_process(sh("sleep 30 & echo done"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->stdout_text, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Process, KillAllProcessesEndsRunningPrograms) {
  // The program says it runs once it is past its exec; the shutdown comes
  // after that, so the program's end is the shutdown's doing.
  std::mutex m;
  std::condition_variable cv;
  bool running = false;
  // exec puts sleep in the shell's place, so the signal reported is the one that ended the started
  // process itself.
  auto o = sh("echo running; exec sleep 30");
  o.on_stdout_line = [&](std::string_view line) {
    if (line != "running") return;
    std::lock_guard lock(m);
    running = true;
    cv.notify_all();
  };
  std::thread runner([&] {
    auto r = core::run_process(o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->term_signal, SIGTERM);
  });
  {
    std::unique_lock lock(m);
    // The predicate covers the case where the line arrived before this wait began; the
    // notification alone would be lost.
    cv.wait(lock, [&] { return running; });
  }
  core::kill_all_processes();
  runner.join();
}

TEST(Process, MissingProgramIsAnIoError) {
  core::ProcessOptions o;
  o.program = "/nonexistent/tool";
  auto r = core::run_process(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::AppError::Kind::Io);
  // The system's own reason has to reach the message, not just the kind of error.
  EXPECT_NE(r.error().display().find("No such file"), std::string::npos) << r.error().display();
}

TEST(Process, WorkingFolderIsTheProgramsFolderUnlessGiven) {
  testkit::TempDir dir;
  fs::path tool = dir.path() / "bin" / "where";
  fs::create_directories(tool.parent_path());
  // The unnamed stream closes at the end of this statement, so the script is complete on disk
  // before it is run.
  std::ofstream(tool) << "#!/bin/sh\npwd\n";
  fs::permissions(tool, fs::perms::owner_all);
  core::ProcessOptions o;
  o.program = tool;
  auto r = core::run_process(o);
  ASSERT_TRUE(r) << r.error().display();
  // canonical() resolves symbolic links, because pwd in the child names the real folder even when
  // the temporary path goes through a link.
  EXPECT_EQ(r->stdout_text, fs::canonical(tool.parent_path()).string() + "\n");

  o.working_dir = dir.path();
  r = core::run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, fs::canonical(dir.path()).string() + "\n");
}

TEST(Process, EnvironmentAddsAndReplacesVariables) {
  auto o = sh("echo \"$LUMANTO_PROC_TEST\"");
  o.env["LUMANTO_PROC_TEST"] = "given";
  auto r = core::run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "given\n");
}

TEST(Process, VariablesKeptForTheEngineDoNotReachPrograms) {
  ::setenv("LUMANTO_PROC_KEPT", "engine-only", 1);
  core::keep_from_programs("LUMANTO_PROC_KEPT");
  // "${NAME-unset}" prints "unset" when the variable is missing altogether, but nothing when it is
  // merely empty, so this tells removed from blanked. $HOME shows that the rest of the environment
  // still gets through.
  auto r = core::run_process(sh("echo \"${LUMANTO_PROC_KEPT-unset} $HOME\""));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, std::string("unset ") + ::getenv("HOME") + "\n");

  auto o = sh("echo \"$LUMANTO_PROC_KEPT\"");
  // A value set in the options wins over the exclusion, which applies to what is inherited.
  o.env["LUMANTO_PROC_KEPT"] = "given";
  r = core::run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "given\n");
  ::unsetenv("LUMANTO_PROC_KEPT");
}

TEST(Process, HostDescriptorsDoNotLeakIntoTheChild) {
  int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Below 3 it would be a standard stream, which the child has anyway, and a leak would not show
  // in the count.
  ASSERT_GE(fd, 3);
  auto r = core::run_process(sh("ls /proc/self/fd"));
  ::close(fd);
  ASSERT_TRUE(r);
  // 0, 1, 2 and the fd of ls's own directory listing.
  std::size_t count = std::count(r->stdout_text.begin(), r->stdout_text.end(), '\n');
  // A leaked descriptor from above would be a fifth line.
  EXPECT_LE(count, 4u) << r->stdout_text;
}

TEST(Process, ADetachedProgramRunsInASessionOfItsOwnWithItsArguments) {
  testkit::TempDir dir;
  const fs::path script = dir.path() / "installer.sh";
  const fs::path out = dir.path() / "seen.txt";
  {
    std::ofstream s(script);
    // Writes five lines: the script's path, its two arguments, its session id (field 6 of the stat
    // line) and its pid. Cutting at spaces works because the script's name has none. The text goes
    // to a .tmp file that is then renamed, so once the final name exists its content is complete.
    s << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" \"$(cut -d' ' -f6 /proc/$$/stat)\" \"$$\" > \"$1.tmp\"\n"
         "mv \"$1.tmp\" \"$1\"\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(core::spawn_detached(script, {out.string(), "/S"}));
  // A detached program hands back no result to wait on, so the test polls for its file, for 4
  // seconds at most.
  for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(20ms);
  std::ifstream in(out);
  std::string path, first, second, sid, pid;
  std::getline(in, path);
  std::getline(in, first);
  std::getline(in, second);
  std::getline(in, sid);
  std::getline(in, pid);
  EXPECT_EQ(path, script.string());
  EXPECT_EQ(first, out.string());
  EXPECT_EQ(second, "/S");
  // Its own session: it outlives the program that started it.
  EXPECT_EQ(sid, pid);
  EXPECT_NE(sid, std::to_string(::getsid(0)));

  auto missing = core::spawn_detached(dir.path() / "gone.run", {"/S"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), core::AppError::Kind::Io);
  fs::path plain = dir.path() / "not-executable.run";
  std::ofstream(plain) << "data";
  // The file exists but has no execute permission, and the caller still learns that the start
  // failed.
  EXPECT_FALSE(core::spawn_detached(plain, {"/S"}));
}

TEST(Process, EveryRunHasAnAddressSpaceCeiling) {
  struct Case {
    std::uint64_t limit;  // zero: the default
    std::uint64_t expected;
  };
  const Case cases[] = {
      {256ull << 20, 256ull << 20},
      {0, core::default_memory_limit()},
  };
  EXPECT_GE(core::default_memory_limit(), 2ull << 30);
  for (const auto& c : cases) {
    auto o = sh("ulimit -v");
    // ulimit -v answers in KiB: 256 << 20 is 268435456 bytes, which the shell prints as 262144. A
    // limit of 0 must print the default, not "unlimited".
    o.memory_limit = c.limit;
    auto r = core::run_process(o);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->stdout_text, std::to_string(c.expected >> 10) + "\n") << c.limit;
  }
}

TEST(Process, SecretsOfTheHostNeverReachAChild) {
  struct Case {
    const char* name;
    bool reaches;
  };
  // The four names that hold credentials by their endings and GROQ_API_KEY must be missing in the
  // child; LUMANTO_API_BASE shares the prefix but is a plain setting and passes.
  const Case cases[] = {
      {"GROQ_API_KEY", false},          {"LUMANTO_SERVICE_TOKEN", false}, {"LUMANTO_UPLOAD_KEY", false},
      {"LUMANTO_ADMIN_PASSWORD", false}, {"LUMANTO_CLIENT_SECRET", false}, {"LUMANTO_API_BASE", true},
  };
  for (const auto& c : cases) ::setenv(c.name, "gsk_hostile_value", 1);
  // The child reads its own environment back from the process table.
  auto r = core::run_process(sh("tr '\\0' '\\n' < /proc/$$/environ"));
  // Cleared before the first assertion, so a failed run doesn't leave the variables set for later
  // tests.
  for (const auto& c : cases) ::unsetenv(c.name);
  ASSERT_TRUE(r);
  for (const auto& c : cases)
    EXPECT_EQ(r->stdout_text.find(std::string(c.name) + "=") != std::string::npos, c.reaches) << c.name;

  // A value the caller gives on purpose still goes through.
  auto o = sh("echo \"$GROQ_API_KEY\"");
  o.env["GROQ_API_KEY"] = "given";
  r = core::run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "given\n");
}

TEST(Process, NothingARunStartedOutlivesIt) {
  testkit::TempDir dir;
  const fs::path pids = dir.path() / "pids";
  struct Case {
    const char* name;
    std::string script;
  };
  // setsid takes the sleep out of the run's process group, so a signal to the group misses it. The
  // first case still holds the output pipe; the second has let go of the streams, so an open pipe
  // can't give it away either.
  const Case cases[] = {
      {"own session", "setsid sleep 30 & echo $! > " + pids.string()},
      {"own group, streams closed", "setsid sh -c 'exec sleep 30' </dev/null >/dev/null 2>&1 & echo $! > " + pids.string()},
  };
  for (const auto& c : cases) {
    auto r = core::run_process(sh(c.script));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->exit_code, 0) << c.name;
    pid_t left = 0;
    std::ifstream(pids) >> left;
    ASSERT_GT(left, 0) << c.name;
    // Ended and reaped before the run returned: not even a zombie is left.
    EXPECT_EQ(::kill(left, 0), -1) << c.name;
    EXPECT_EQ(errno, ESRCH) << c.name;
  }
}

TEST(Process, ARunEndsOnlyWhatItStartedItself) {
  testkit::TempDir dir;
  const fs::path go = dir.path() / "go";
  const fs::path pids = dir.path() / "pids";
  // The first run leaves an orphan of its own in another session (adopted
  // by this process) and waits; the second ends, with a leftover of its own,
  // while the first still runs.
  auto first = sh("sh -c 'setsid sleep 30 </dev/null >/dev/null 2>&1 & echo $! > " + pids.string() +
                  "'; echo started; while [ ! -e " + go.string() + " ]; do sleep 0.01; done; exit 7");
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  // The script prints "started" after the inner shell has ended, so by then the pid file is
  // written and the sleep has lost its parent.
  first.on_stdout_line = [&](std::string_view line) {
    if (line != "started") return;
    std::lock_guard lock(m);
    started = true;
    cv.notify_all();
  };
  // A placeholder, since the variable needs a value before the thread fills it. It is read again
  // after join(), so no lock is needed.
  core::Result<core::ProcessResult> first_result = core::fail(core::AppError::msg("not run"));
  std::thread runner([&] { first_result = core::run_process(first); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return started; });
  }
  pid_t orphan = 0;
  std::ifstream(pids) >> orphan;
  ASSERT_GT(orphan, 0);

  auto second = core::run_process(sh("setsid sleep 30 </dev/null >/dev/null 2>&1 & exit 0"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->exit_code, 0);
  // The second run has ended what it left; the first run's orphan lives on.
  EXPECT_TRUE(process_alive(orphan));

  // Creating the file ends the first script's loop. It exits with 7, and its own orphan has to go
  // with it.
  std::ofstream(go) << "";
  runner.join();
  ASSERT_TRUE(first_result) << first_result.error().display();
  EXPECT_EQ(first_result->exit_code, 7);
  EXPECT_EQ(::kill(orphan, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, AProgramThatCannotStartSaysWhy) {
  testkit::TempDir dir;
  fs::path plain = dir.path() / "plain";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    fs::path program;
    const char* reason;
  };
  // Executing a folder is refused with the same error as a file without execute permission, so
  // both give one reason.
  const Case cases[] = {{plain, "Permission denied"}, {dir.path(), "Permission denied"}};
  for (const auto& c : cases) {
    core::ProcessOptions o;
    o.program = c.program;
    auto r = core::run_process(o);
    ASSERT_FALSE(r) << c.program;
    EXPECT_EQ(r.error().kind(), core::AppError::Kind::Io);
    EXPECT_NE(r.error().display().find(c.reason), std::string::npos) << r.error().display();
  }
}

TEST(Process, ShutdownEndsWhatARunStartedInASessionOfItsOwn) {
  testkit::TempDir dir;
  const fs::path pids = dir.path() / "pids";
  std::thread runner([&] {
    // The last sleep keeps the run going, so the shutdown meets a live run and a process outside
    // its group at the same time.
    auto r = core::run_process(sh("setsid sleep 30 </dev/null >/dev/null 2>&1 & echo $! > " + pids.string() + "; sleep 30"));
    ASSERT_TRUE(r);
  });
  pid_t left = 0;
  // Reading a file that is missing or still empty leaves 0, so the loop goes on until the pid is
  // there, for about 2 seconds at most.
  for (int i = 0; i < 200 && left == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream(pids) >> left;
  }
  ASSERT_GT(left, 0);
  core::kill_all_processes();
  runner.join();
  EXPECT_EQ(::kill(left, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}
