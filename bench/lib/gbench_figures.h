#pragma once
// A Google Benchmark main that prints as usual and records the median of each
// named benchmark as a figure of the summary table (figure.h).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "figure.h"

namespace lumanto::bench {

struct MedianFigure {
  std::string run_prefix;  // the start of the run's name, "BM_SaveSettings" or "BM_StartupSteps/first_run:1"
  std::string what;
  std::string target;  // in the benchmark's own time unit
};

class MedianFigureReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianFigureReporter(std::vector<MedianFigure> figures) : figures_(std::move(figures)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      for (const MedianFigure& f : figures_) {
        if (!run.benchmark_name().starts_with(f.run_prefix + "/")) continue;
        std::string unit = benchmark::GetTimeUnitString(run.time_unit);
        record_figure({.what = f.what, .value = run.GetAdjustedRealTime(), .unit = unit == "us" ? "µs" : unit,
                       .target = f.target});
      }
    }
  }

 private:
  std::vector<MedianFigure> figures_;
};

inline int run_benchmarks_with_figures(int argc, char** argv, std::vector<MedianFigure> figures) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianFigureReporter reporter(std::move(figures));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace lumanto::bench
