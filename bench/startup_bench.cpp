// The core's share of start-up: from run_bootstrap to the "Listo" event, less
// the five fixed 110 ms pauses, on a first run (database created and migrated)
// and on a later run. The 1.6 s splash hold and the shell are not included.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/bootstrap.h"
#include "app/connectivity.h"
#include "core/host.h"
#include "core/runtime.h"
#include "lib/gbench_figures.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes when "Listo" arrives; every window call succeeds.
class TimingHost : public lumanto::core::Host {
 public:
  void emit(std::string_view event, const lumanto::Json& payload) override {
    // The event name is tested first, so "percent" is looked up only in progress payloads.
    if (event != lumanto::app::kBootstrapProgressEvent || payload["percent"] != 100) return;
    std::lock_guard lock(mutex_);
    // The time is taken here rather than in the waiting thread, so its wake-up delay is not
    // measured.
    ready_at_ = Clock::now();
    cv_.notify_all();
  }
  bool window_exists(std::string_view) override { return true; }
  lumanto::core::Result<void> window_show(std::string_view) override { return {}; }
  lumanto::core::Result<void> window_hide(std::string_view) override { return {}; }
  lumanto::core::Result<void> window_focus(std::string_view) override { return {}; }
  lumanto::core::Result<void> window_unminimize(std::string_view) override { return {}; }
  lumanto::core::Result<void> window_maximize(std::string_view) override { return {}; }
  lumanto::core::Result<void> window_set_title(std::string_view, std::string_view) override { return {}; }
  lumanto::core::Result<void> window_close(std::string_view) override { return {}; }
  void exit(int) override {}
  std::vector<std::string> show_file_dialog(const lumanto::core::DialogRequest&) override { return {}; }
  lumanto::core::Result<void> open_uri(std::string_view) override { return {}; }

  // Blocks until the 100 percent event has come. The predicate also covers an event that arrived
  // before the wait began. Clearing the value makes the next iteration wait for its own event;
  // without that it would return the old time at once.
  Clock::time_point wait_ready() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return ready_at_.has_value(); });
    auto t = *ready_at_;
    ready_at_.reset();
    return t;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_; empty means that no finish is waiting to be collected.
  std::optional<Clock::time_point> ready_at_;
};

// Changes the environment of the whole process and leaves the removal of the folder to the caller.
std::string fresh_home() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumanto-bench-XXXXXX").string();
  std::string root = mkdtemp(tmpl.data());
  setenv("HOME", root.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  // The monitor's probes must not leave the machine.
  setenv("LUMANTO_API_BASE", "http://127.0.0.1:9/api/v1", 1);
  setenv("LUMANTO_PROBE_BASE", "http://127.0.0.1:9", 1);
  return root;
}

void BM_StartupSteps(benchmark::State& state) {
  const bool first_run = state.range(0) == 1;
  lumanto::core::Runtime runtime;
  TimingHost host;
  std::string home = fresh_home();
  for (auto _ : state) {
    // A first run must find neither settings nor data, so both trees go before every iteration.
    // The later-run case keeps them from one iteration to the next.
    if (first_run) {
      std::error_code ec;
      std::filesystem::remove_all(home + "/.config", ec);
      std::filesystem::remove_all(home + "/.local", ec);
    }
    // A program's start-up: its own picture of the network and start-up task.
    auto bootstrap = std::make_shared<lumanto::app::Bootstrap>(std::make_shared<lumanto::app::Connectivity>());
    // Started after the clean-up and the construction, so neither is counted.
    auto start = Clock::now();
    bootstrap->run(host, runtime);
    auto ready = host.wait_ready();
    // The pauses are fixed waiting, not work: five of 110 ms make 550 ms, so an event 640 ms after
    // the start is recorded as 0.09 s. The factor 5 must follow the number of pauses in the
    // bootstrap. Manual times are given in seconds.
    state.SetIterationTime(std::chrono::duration<double>(ready - start - 5 * lumanto::app::kStepPause).count());
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// ArgName makes the reported names "first_run:1" and "first_run:0", which the table in main
// repeats. UseManualTime makes the library use the recorded times instead of the loop's own.
BENCHMARK(BM_StartupSteps)->Arg(1)->Arg(0)->ArgName("first_run")->Iterations(15)->Repetitions(3)
    ->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return lumanto::bench::run_benchmarks_with_figures(
      argc, argv, {{"BM_StartupSteps/first_run:1", "core start-up to \"Listo\" less the pauses, first run", "<150"},
                   {"BM_StartupSteps/first_run:0", "core start-up to \"Listo\" less the pauses, later run", "<150"}});
}
