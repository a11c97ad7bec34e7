// The outside-program run every subsystem uses, over a small shell script:
// lines as they come, the time limit, cancel, and the whole group killed.
#include "core/external_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace lumanto;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A killed process may linger as a zombie where PID 1 doesn't reap.
bool process_alive(pid_t pid) {
  // The line looks like "812 (sh) Z 1 ...", with the state two characters after the closing
  // parenthesis. The program name may itself contain parentheses, hence the search for the last
  // one. Here the state is Z, so the process counts as dead, as it does when the file is gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

enum class Ends { Done, TimedOut, Cancelled };

struct Case {
  const char* name;
  // $PIDS names a file the script writes the pids of its own children to.
  std::string script;
  std::chrono::milliseconds time_limit;  // of the run; zero: the rule's
  std::chrono::milliseconds cancel_after;  // zero: never
  Ends ends;
  std::chrono::milliseconds within;
  std::vector<std::string> out_lines;  // as delivered, in order
  std::vector<std::string> err_lines;
};

TEST(ExternalRun, LinesLimitsCancelAndTheWholeGroup) {
  // The first case covers line endings: "b\r\n" arrives as "b", and the final "c" is delivered
  // though no newline follows it. In the last case the grandchild ignores TERM, so a polite signal
  // alone would leave it running.
  const Case cases[] = {
      {"lines on both streams as they come", "printf 'a\\nb\\r\\n'; echo e1 >&2; printf 'c'", 0ms, 0ms, Ends::Done,
       5s, {"a", "b", "c"}, {"e1"}},
      {"time limit while silent", "sleep 30", 300ms, 0ms, Ends::TimedOut, 3s, {}, {}},
      {"cancel while silent", "sleep 30", 0ms, 200ms, Ends::Cancelled, 3s, {}, {}},
      {"cancel takes the grandchild too", "sleep 30 & echo $! > \"$PIDS\"; echo started; wait", 0ms, 300ms,
       Ends::Cancelled, 3s, {"started"}, {}},
      {"time limit takes a grandchild that ignores TERM",
       "(trap '' TERM; sleep 30) & echo $! > \"$PIDS\"; echo started; wait", 400ms, 0ms, Ends::TimedOut, 3s,
       {"started"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const fs::path pids = dir.path() / "pids";
    core::ExternalRun run;
    run.program = "/bin/sh";
    run.args = {"-c", c.script};
    run.env = {{"PIDS", pids.string()}};
    run.name = "El guion";
    run.time_limit = c.time_limit;
    // Guards both vectors, so the callbacks may run on different threads.
    std::mutex m;
    std::vector<std::string> out, err;
    run.on_stdout_line = [&](std::string_view l) {
      std::lock_guard lock(m);
      out.emplace_back(l);
    };
    run.on_stderr_line = [&](std::string_view l) {
      std::lock_guard lock(m);
      err.emplace_back(l);
    };
    const auto started = Clock::now();
    core::ToolContext ctx;
    // Left unset when the case never cancels. Otherwise it turns true once cancel_after has passed
    // since the start, and stays true.
    if (c.cancel_after.count() > 0)
      ctx.cancelled = [&] { return Clock::now() - started >= c.cancel_after; };

    auto result = core::run_external(run, ctx);
    const auto took = Clock::now() - started;
    EXPECT_LT(took, c.within);
    switch (c.ends) {
      case Ends::Done:
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(result->exit_code, 0);
        break;
      case Ends::TimedOut:
        ASSERT_FALSE(result);
        // The limits here are 300 and 400 ms, and both are reported as 1 s, never as 0 s.
        EXPECT_EQ(result.error().display(),
                  "El guion tardó demasiado (más de 1 s) y se detuvo.");
        break;
      case Ends::Cancelled:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), core::AppError::Kind::Cancelled);
        break;
    }
    // Lines read before a stop still count: the grandchild cases expect "started" although the run
    // ended in an error.
    EXPECT_EQ(out, c.out_lines);
    EXPECT_EQ(err, c.err_lines);
    pid_t child = 0;
    // Scripts that write no pid leave no file, so the read fails and the check is skipped.
    if (std::ifstream(pids) >> child) {
      // Death after a kill is not instant, so this waits up to 100 × 10 ms, about one second.
      for (int i = 0; i < 100 && process_alive(child); ++i) std::this_thread::sleep_for(10ms);
      EXPECT_FALSE(process_alive(child)) << "a child of the program outlived the run";
    }
  }
}

// A line reaches its reader while the program still runs.
TEST(ExternalRun, ALineArrivesBeforeTheProgramEnds) {
  core::ExternalRun run;
  run.program = "/bin/sh";
  run.args = {"-c", "echo first; sleep 1; echo second"};
  std::vector<Clock::time_point> read_at;
  run.on_stdout_line = [&](std::string_view) { read_at.push_back(Clock::now()); };
  auto result = core::run_external(run);
  const auto ended = Clock::now();
  ASSERT_TRUE(result);
  ASSERT_EQ(read_at.size(), 2u);
  // The script sleeps for a second after "first". Output held back until the end would make this
  // gap close to zero; 700 ms leaves room for slow scheduling.
  EXPECT_GT(ended - read_at[0], 700ms);
  // The whole text is collected as well, even with a line callback set.
  EXPECT_EQ(result->stdout_text, "first\nsecond\n");
}

TEST(ExternalRun, TheContextsLimitReplacesTheRunsOwn) {
  core::ExternalRun run;
  run.program = "/bin/sleep";
  run.args = {"30"};
  run.time_limit = std::chrono::minutes(5);
  core::ToolContext ctx;
  // 200 ms against the run's own five minutes: the run can end within 3 s only if the context's
  // limit wins.
  ctx.time_limit = 200ms;
  const auto started = Clock::now();
  auto result = core::run_external(run, ctx);
  ASSERT_FALSE(result);
  // No name was set on the run, so the message falls back on the program.
  EXPECT_NE(result.error().display().find("sleep tardó demasiado"), std::string::npos) << result.error().display();
  EXPECT_LT(Clock::now() - started, 3s);
}

}  // namespace

TEST(ExternalRun, ARunOverItsMemoryCeilingSaysSo) {
  core::ExternalRun run;
  run.program = "/usr/bin/perl";
  // Perl builds a string of 2^30 bytes, 1 GiB, which can't fit under the 256 MiB ceiling set
  // below.
  run.args = {"-e", "my $x = 'a' x (1 << 30); print length($x), qq(\\n);"};
  run.name = "Perl";
  run.memory_limit = 256ull << 20;
  auto r = core::run_external(run);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Perl se quedó sin memoria (límite de 256 MB) y se detuvo. Prueba con un archivo más pequeño.");

  // The same program with room enough runs as usual.
  run.memory_limit = 3ull << 30;
  r = core::run_external(run);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->stdout_text, "1073741824\n");
}
