// PDF to JPG over page ranges in Ghostscript runs side by side: the ranges,
// how many runs, and images byte for byte those of one run over every page.
#include <gtest/gtest.h>

#include "core/process.h"
#include "pdf/ghostscript.h"
#include "pdf/job_fixture.h"
#include "support/pdf_builder.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// Leftover pages go to the first ranges, one each: 10 pages in 3 runs give 4, 3 and 3. Zero runs
// count as one, and there are never more ranges than pages, as 1 page in 4 runs shows.
TEST(GhostscriptRanges, SplitThePagesInOrderAndEvenly) {
  using R = pdf::PageRange;
  struct Case {
    std::size_t pages, runs;
    std::vector<R> ranges;
  };
  const Case cases[] = {
      {1, 1, {{1, 1}}},
      {1, 4, {{1, 1}}},
      {7, 0, {{1, 7}}},
      {9, 2, {{1, 5}, {6, 9}}},
      {10, 3, {{1, 4}, {5, 7}, {8, 10}}},
      {3, 3, {{1, 1}, {2, 2}, {3, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf::split_pages(c.pages, c.runs), c.ranges) << c.pages << "/" << c.runs;
}

TEST(GhostscriptRanges, RunsAreBoundByCoresMemoryAndPages) {
  // Memory is given in multiples of the limit per run, so the table holds whatever that limit is.
  // Half a limit still allows one run.
  const std::uint64_t ceiling = pdf::ghostscript_memory_limit();
  struct Case {
    std::size_t pages, cores;
    std::uint64_t memory;
    std::size_t runs;
  };
  const Case cases[] = {
      {100, 8, 64 * ceiling, 8},  // cores
      {100, 2, 64 * ceiling, 2},
      {100, 16, 3 * ceiling, 3},  // memory
      {100, 16, ceiling / 2, 1},
      {9, 16, 64 * ceiling, 2},   // pages
      {3, 16, 64 * ceiling, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pdf::ghostscript_run_count(c.pages, c.cores, c.memory), c.runs) << c.pages << " " << c.cores;
}

class JpgRangesTest : public testpdf::PdfJobTest {};

TEST_F(JpgRangesTest, ImagesAreThoseOfOneRunOverEveryPage) {
  const fs::path input = dir.path() / "doc.pdf";
  // Nine pages is a count for which the table above expects two runs, given enough cores and
  // memory.
  testpdf::write_file(input, testpdf::simple_pdf(9));
  auto r = run_tool("pdf-to-jpg", {input.string()}, (dir.path() / "out").string());
  ASSERT_EQ(r["status"], "completed") << r.dump();
  ASSERT_EQ(r["output_paths"].size(), 9u);
  const fs::path one = dir.path() / "one";
  fs::create_directories(one);
  core::ProcessOptions run;
  run.program = "/usr/bin/gs";
  // Device and resolution must match what the tool uses, or the bytes differ for reasons that have
  // nothing to do with the ranges.
  run.args = {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r150",
              "-sOutputFile=" + (one / "p%03d.jpg").string(), input.string()};
  auto done = core::run_process(run);
  ASSERT_TRUE(done && done->success());
  for (int page = 1; page <= 9; ++page) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.jpg", page);
    // File names count from 1 and output_paths from 0, so p009.jpg is compared with entry 8.
    const std::string ours = testpdf::read_file(r["output_paths"][page - 1].get<std::string>());
    // Two empty reads would compare equal below, so emptiness is ruled out first.
    EXPECT_FALSE(ours.empty()) << page;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole JPEGs into the log.
    EXPECT_TRUE(ours == testpdf::read_file(one / name)) << "page " << page;
  }
}

}  // namespace
