// Bounded work over hostile PDFs: every text tool over each crafted file of
// the tests (deep page tree, deep nesting, many objects, many operators,
// operand flood, Flate bomb, CMap and width bombs, self-referencing, large
// and chained forms, a resource shared by many pages), and the page
// thumbnails. Each run is a child process, so its peak memory is its own.
// Goal: every run ends within 10 s and 512 MB of added memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/figure.h"
#include "pdf/crafted_pdfs.h"
#include "support/pdf_builder.h"
#include "pdf/thumbnails.h"
#include "pdf/tools/tool_table.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

long self_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  // Optional arguments: the names of the files to run (all by default).
  std::vector<std::string> only(argv + 1, argv + argc);
  fs::path dir = fs::temp_directory_path() / ("lm-crafted-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path other = dir / "other.pdf";
  testpdf::write_file(other, testpdf::simple_pdf(1));
  // The AI tools are left out: they would wait on a service. Their text
  // reading is the one compare-pdf uses.
  // "thumbnails" is the page pickers' command, with its own time limit.
  const std::vector<const char*> slugs = {"compare-pdf", "pdf-to-excel", "thumbnails"};
  const long base_kb = self_rss_kb();
  // CPU time beside the wall time: on a shared machine the first is the steadier.
  std::printf("%-24s %-18s %10s %10s %14s  %s\n", "file", "tool", "time ms", "cpu ms", "added MB", "result");
  bool all_met = true;
  double slowest_ms = 0, largest_mb = 0;
  std::string slowest, largest;
  for (auto kind : testpdf::all_crafted_kinds()) {
    if (!only.empty() && std::find(only.begin(), only.end(), testpdf::crafted_name(kind)) == only.end()) continue;
    fs::path file = dir / (std::string(testpdf::crafted_name(kind)) + ".pdf");
    testpdf::write_crafted_pdf(kind, file);
    for (const char* slug : slugs) {
      auto started = std::chrono::steady_clock::now();
      pid_t pid = ::fork();
      if (pid == 0) {
        if (std::string(slug) == "thumbnails") std::_Exit(pdf::pdf_page_thumbnails(file) ? 0 : 1);
        std::vector<fs::path> inputs = {file};
        if (std::string(slug) == "compare-pdf") inputs.push_back(other);
        auto r = pdf::run_pdf_tool_task(slug, inputs, dir / (std::string(slug) + ".out.pdf"), {});
        std::_Exit(r ? 0 : 1);
      }
      int status = 0;
      rusage usage{};
      ::wait4(pid, &status, 0, &usage);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      double cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
      double added_mb = static_cast<double>(usage.ru_maxrss - base_kb) / 1024.0;
      const char* result = WIFSIGNALED(status) ? "CRASHED" : WEXITSTATUS(status) == 0 ? "output" : "error";
      bool met = !WIFSIGNALED(status) && ms < 10000 && added_mb < 512;
      all_met = all_met && met;
      const std::string run_name = std::string(testpdf::crafted_name(kind)) + " / " + slug;
      if (ms >= slowest_ms) {
        slowest_ms = ms;
        slowest = run_name;
      }
      if (added_mb >= largest_mb) {
        largest_mb = added_mb;
        largest = run_name;
      }
      std::printf("%-24s %-18s %10.0f %10.0f %14.1f  %s%s\n", std::string(testpdf::crafted_name(kind)).c_str(), slug,
                  ms, cpu_ms, added_mb, result, met ? "" : "  (goal missed)");
      std::fflush(stdout);
    }
    fs::remove(file);
  }
  fs::remove_all(dir);
  std::printf("%s\n", all_met ? "goal met for every run" : "goal missed for some run");
  bench::record_figure({.what = "hostile PDFs, slowest run (" + slowest + ")", .value = slowest_ms, .unit = "ms", .target = "<10000"});
  bench::record_figure({.what = "hostile PDFs, most added memory (" + largest + ")", .value = largest_mb, .unit = "MB", .target = "<512"});
  return 0;
}
