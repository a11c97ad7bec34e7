#pragma once
// One figure of a benchmark for the summary table that scripts/bench.sh prints
// at its end (bench/README.md, "The summary table"). The benchmark prints its
// own lines as well; this only appends a record to $LUMANTO_BENCH_FIGURES, and
// does nothing when the benchmark runs by hand without it.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumanto::bench {

struct Figure {
  std::string what;        // "split 500 pages"
  double value = 0;        // in `unit`
  std::string unit;        // "ms", "MiB", "x", ...
  std::string target;      // "<=1.0x" (ratio to the peer or floor), "<150" (in `unit`), or empty
  std::string peer;        // what it is compared with, or empty
  double peer_value = -1;  // the peer's figure from the same run, in `unit`; negative when none
  bool floor = false;      // the peer is the floor: the same work without the program's own part
};

inline std::string figure_field(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

inline void record_figure(const Figure& f) {
  const char* file = std::getenv("LUMANTO_BENCH_FIGURES");
  if (file == nullptr || *file == '\0') return;
  FILE* out = std::fopen(file, "a");
  if (out == nullptr) return;
  const bool compared = !f.peer.empty() && f.peer_value >= 0;
  std::fprintf(out, "%s\t%.6g\t%s\t%s\t%s\t%s\t", figure_field(f.what).c_str(), f.value, figure_field(f.unit).c_str(),
               figure_field(f.target).c_str(), compared ? (f.floor ? "floor" : "peer") : "",
               compared ? figure_field(f.peer).c_str() : "");
  if (compared) std::fprintf(out, "%.6g", f.peer_value);
  std::fprintf(out, "\n");
  std::fclose(out);
}

}  // namespace lumanto::bench
