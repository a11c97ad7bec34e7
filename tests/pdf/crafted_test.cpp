// Hostile PDFs, made here at test time: each must let every text tool (and
// the page list) end quickly, with an output or a clear error, without taking
// the program down. One test per file, so that ctest spreads them and each
// process's peak memory is that file's own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>

#include "pdf/crafted_pdfs.h"
#include "pdf/document.h"
#include "pdf/job_fixture.h"
#include "pdf/programs.h"
#include "pdf/text/pdf_file.h"
#include "support/pdf_builder.h"
#include "pdf/tool_env.h"
#include "pdf/tools/tool_table.h"

using namespace lumanto;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The goal is 10 s on a quiet machine (bench/crafted_bench measures it); the
// test allows for a loaded one, and for the sanitizers' slowdown.
const auto kToolTime = std::chrono::seconds(kSanitized ? 150 : 30);
constexpr long kAddedMemoryKb = 512 * 1024;

// The files that once took longest are held to the goal itself in a build
// without sanitizers, in CPU time, so that a loaded machine doesn't fail them.
constexpr auto kGoalTime = std::chrono::seconds(10);
bool held_to_goal(testpdf::CraftedKind kind) {
  return kind == testpdf::CraftedKind::DeepPageTree || kind == testpdf::CraftedKind::ManyOperators;
}

std::chrono::nanoseconds process_cpu_time() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

class Crafted : public testpdf::ToolSuiteTest<testpdf::CraftedKind> {};

TEST_P(Crafted, EveryTextToolEndsInTimeAndMemory) {
  const auto kind = GetParam();
  fs::path file = dir.path() / (std::string(testpdf::crafted_name(kind)) + ".pdf");
  testpdf::write_crafted_pdf(kind, file);
  ASSERT_LE(fs::file_size(file), 10u << 20);
  const std::string before = testpdf::read_file(file);
  fs::path other = dir.path() / "other.pdf";
  testpdf::write_file(other, testpdf::simple_pdf(1));
  const long rss_before = peak_rss_kb();

  struct Run {
    const char* slug;
    std::vector<fs::path> inputs;
    fs::path output;
  };
  const std::vector<Run> runs = {
      {"compare-pdf", {file, other}, dir.path() / "cmp.pdf"},
      {"summarize-pdf", {file}, dir.path() / "sum.pdf"},
      {"translate-pdf", {file}, dir.path() / "tr.pdf"},
      {"pdf-to-excel", {file}, dir.path() / "x.xlsx"},
  };
  for (const auto& run : runs) {
    auto started = Clock::now();
    const auto cpu_started = process_cpu_time();
    auto r = pdf::run_pdf_tool_task(run.slug, run.inputs, run.output, {});
    auto took = Clock::now() - started;
    const auto cpu = process_cpu_time() - cpu_started;
    EXPECT_LT(took, kToolTime) << run.slug << " took "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    if (!kSanitized && held_to_goal(kind)) {
      EXPECT_LT(cpu, kGoalTime) << run.slug << " used "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count() << " ms of CPU";
    }
    if (!r) {
      EXPECT_FALSE(r.error().display().empty()) << run.slug;
    }
  }
  {
    auto started = Clock::now();
    auto doc = pdf::load_pdf_document(file);
    if (doc) (void)pdf::list_pdf_pages(*doc);
    EXPECT_LT(Clock::now() - started, kToolTime) << "page list";
  }
  if (!kSanitized) {
    EXPECT_LT(peak_rss_kb() - rss_before, kAddedMemoryKb) << "peak memory grew too much";
  }
  EXPECT_EQ(testpdf::read_file(file), before);
}

// Every node of the deep page tree is an object of its own: the file is read
// in blocks, not again for every few bytes of each object (which took seconds
// of system calls). Counted, so that it holds under the sanitizers too.
TEST(CraftedPageTree, IsReadInBlocksNotPerObject) {
  testkit::TempDir dir;
  fs::path file = dir.path() / "deep.pdf";
  testpdf::write_crafted_pdf(testpdf::CraftedKind::DeepPageTree, file);
  const std::uint64_t reads_before = pdf::text::pdf_file_reads();
  auto doc = pdf::load_pdf_document(file);
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(pdf::list_pdf_pages(*doc).size(), 1u);
  const std::uint64_t blocks = fs::file_size(file) / (64 * 1024) + 1;
  const std::uint64_t reads = pdf::text::pdf_file_reads() - reads_before;
  EXPECT_GT(reads, 0u);
  EXPECT_LE(reads, 4 * blocks + 64);
}

// Ghostscript over the same files: bounded by the time limit of every outside run.
TEST_P(Crafted, GhostscriptRunsEndAtTheirLimit) {
  const auto kind = GetParam();
  fs::path file = dir.path() / "in.pdf";
  testpdf::write_crafted_pdf(kind, file);
  const std::string before = testpdf::read_file(file);
  pdf::ToolContext ctx;
  ctx.time_limit = std::chrono::seconds(5);
  for (const char* slug : {"compress-pdf", "pdf-to-pdfa"}) {
    auto started = Clock::now();
    auto r = pdf::run_pdf_tool_task(slug, {file}, file, {}, ctx);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(60)) << slug;
    if (r) {
      // Accepted only with every page of the input.
      auto in = pdf::load_pdf_bytes(std::make_shared<std::string>(before), "in");
      auto out = pdf::load_pdf_document(file);
      if (in && out) {
        EXPECT_EQ(pdf::list_pdf_pages(*out).size(), pdf::list_pdf_pages(*in).size()) << slug;
      }
    } else {
      EXPECT_EQ(testpdf::read_file(file), before) << slug << ": " << r.error().display();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Crafted, ::testing::ValuesIn(testpdf::all_crafted_kinds()),
                         [](const auto& info) { return std::string(testpdf::crafted_name(info.param)); });

}  // namespace
