// The outside-program runner beside its floor, taken in turns:
//   1. a run of /bin/true, beside a bare posix_spawn + waitpid of it;
//   2. the runner's own CPU while a child that closed its output sleeps 3 s,
//      with and without a cancel check, beside a blocking waitpid.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

#include "core/process.h"
#include "lib/figure.h"
#include "lib/timing.h"

extern char** environ;

using namespace lumanto;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

// CPU time of the calling thread, in ms.
double thread_cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

bool bare_run(const char* program, std::vector<const char*> argv) {
  argv.insert(argv.begin(), program);
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program, nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  constexpr int kRuns = 200;
  std::vector<double> ours, bare;
  for (int i = 0; i < kRuns; ++i) {
    auto t = Clock::now();
    auto r = core::run_process({.program = "/bin/true"});
    ours.push_back(ms_since(t));
    t = Clock::now();
    bool ok = bare_run("/bin/true", {});
    bare.push_back(ms_since(t));
    if (!r || !r->success() || !ok) {
      std::fprintf(stderr, "/bin/true failed\n");
      return 1;
    }
  }
  const double o = median(ours), b = median(bare);
  std::printf("/bin/true, median of %d: runner %.2f ms; posix_spawn + waitpid %.2f ms (%.2fx)\n", kRuns, o, b, o / b);
  bench::record_figure({.what = "run of /bin/true", .value = o, .unit = "ms", .target = "<=1.3x",
                        .peer = "posix_spawn + waitpid", .peer_value = b, .floor = true});

  // The child's output closes at once; only its exit is awaited.
  const char* script = "exec >/dev/null 2>&1; sleep 3";
  auto cpu_of = [&](bool with_cancel) {
    core::ProcessOptions o{.program = "/bin/sh", .args = {"-c", script}};
    if (with_cancel) o.cancelled = [] { return false; };
    double before = thread_cpu_ms();
    auto r = core::run_process(o);
    double used = thread_cpu_ms() - before;
    return r && r->success() ? used : -1.0;
  };
  double floor_before = thread_cpu_ms();
  if (!bare_run("/bin/sh", {"-c", script})) return 1;
  const double floor_cpu = thread_cpu_ms() - floor_before;
  const double plain = cpu_of(false), cancel = cpu_of(true);
  if (plain < 0 || cancel < 0) {
    std::fprintf(stderr, "the 3 s child failed\n");
    return 1;
  }
  std::printf("runner CPU over a 3 s child: %.2f ms, %.2f ms with a cancel check; blocking waitpid %.2f ms\n", plain,
              cancel, floor_cpu);
  bench::record_figure({.what = "runner CPU over a 3 s child", .value = plain, .unit = "ms", .target = "<5",
                        .peer = "blocking waitpid", .peer_value = floor_cpu, .floor = true});
  bench::record_figure({.what = "runner CPU over a 3 s child with a cancel check", .value = cancel, .unit = "ms",
                        .target = "<10", .peer = "blocking waitpid", .peer_value = floor_cpu, .floor = true});
  return 0;
}
