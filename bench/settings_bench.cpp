// Settings saves and loads against a real database file in a temporary home:
// each call opens its own connection and checks the schema, as the program does.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/settings.h"
#include "lib/gbench_figures.h"

namespace {

// Must be created before the first settings call. With the XDG variables unset, HOME alone decides
// where per-user files go. The variables stay changed after the folder is removed.
struct TempHomeForBench {
  TempHomeForBench() {
    // mkdtemp replaces the six X's in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumanto-bench-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    setenv("HOME", root.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }
  ~TempHomeForBench() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
};

void BM_SaveSettings(benchmark::State& state) {
  TempHomeForBench home;
  lumanto::core::AppSettings s;
  (void)lumanto::core::load_app_settings();
  int n = 0;
  for (auto _ : state) {
    // A new value each time, so that no save repeats what is already stored.
    s.output_folder = "/home/ana/Salidas/" + std::to_string(++n);
    auto r = lumanto::core::save_app_settings(s);
    if (!r) state.SkipWithError(r.error().display().c_str());
  }
}

// The save before the loop gives every timed load stored settings to read.
void BM_LoadSettings(benchmark::State& state) {
  TempHomeForBench home;
  lumanto::core::AppSettings s;
  s.output_folder = "/home/ana/Salidas";
  (void)lumanto::core::save_app_settings(s);
  for (auto _ : state) {
    auto r = lumanto::core::load_app_settings();
    if (!r) state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r);
  }
}

// Five repetitions of 1,000 calls; only the aggregates, the median among them, are reported.
BENCHMARK(BM_SaveSettings)->Iterations(1000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSettings)->Iterations(1000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The first string of each entry must stay equal to the registered benchmark name.
  return lumanto::bench::run_benchmarks_with_figures(
      argc, argv, {{"BM_SaveSettings", "settings save (median of 5 x 1,000)", ""},
                   {"BM_LoadSettings", "settings load (median of 5 x 1,000)", ""}});
}
