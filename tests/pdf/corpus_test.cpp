// Every tool of the suite over every file of the qpdf corpus (damaged,
// encrypted, odd page trees): each run ends with an output or an error.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <qpdf/QPDFExc.hh>

#include "pdf/document.h"
#include "pdf/job_fixture.h"
#include "pdf/thumbnails.h"
#include "pdf/tool_env.h"
#include "pdf/tools/tool_table.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

struct SlugCase {
  const char* slug;
  pdf::PdfToolOptions options;
  // Writes over its own input (a copy), as a user may ask.
  bool in_place = false;
  // The output has the input's pages.
  bool keeps_pages = false;
};

std::vector<SlugCase> slug_cases() {
  pdf::PdfToolOptions none, pages, password, text;
  pages.pages = "1";
  password.password = "pw";
  text.text = "Lumanto";
  return {{"crop-pdf", none, true, true},          {"rotate-pdf", none, true, true},
          {"repair-pdf", none, true, true},        {"split-pdf", none},
          {"delete-pages-pdf", pages, true},       {"reorder-pages-pdf", pages, true},
          {"merge-pdf", none},                     {"compress-pdf", none, true, true},
          {"protect-pdf", password, true, true},   {"unlock-pdf", password, true, true},
          {"pdf-to-pdfa", none, true, true},       {"pdf-to-jpg", none},
          {"jpg-to-pdf", none},                    {"page-numbers-pdf", none, true, true},
          {"sign-pdf", text, true, true},          {"watermark-pdf", text, true, true},
          {"compare-pdf", none},                   {"pdf-to-excel", none},
          {"summarize-pdf", none},                 {"translate-pdf", none}};
}

// How the library opens an input without a password: its page count, or
// that it needs a password, or that it can't read it at all.
struct InputFacts {
  bool opens = false;
  bool needs_password = false;
  std::size_t pages = 0;
};

InputFacts facts_of(const fs::path& file) {
  InputFacts f;
  QPDF q;
  q.setSuppressWarnings(true);
  try {
    q.processFile(file.c_str());
  } catch (const QPDFExc& e) {
    f.needs_password = e.getErrorCode() == qpdf_e_password;
    return f;
  } catch (const std::exception&) {
    return f;
  }
  auto bytes = std::make_shared<std::string>(testpdf::read_file(file));
  auto doc = pdf::load_pdf_bytes(bytes, file.string());
  if (!doc) return f;
  f.opens = true;
  f.pages = pdf::list_pdf_pages(*doc).size();
  return f;
}

std::size_t pages_of(const std::string& path, const char* password) {
  auto doc = pdf::load_pdf_bytes(std::make_shared<std::string>(testpdf::read_file(path)), path, password);
  return doc ? pdf::list_pdf_pages(*doc).size() : 0;
}

// Six shards, so that ctest runs them side by side.
constexpr int kShards = 6;

class Corpus : public testpdf::ToolSuiteTest<int> {
 protected:
  std::vector<fs::path> shard_files() const {
    std::vector<fs::path> mine;
    auto files = testpdf::corpus_files();
    for (std::size_t i = 0; i < files.size(); ++i)
      if (static_cast<int>(i % kShards) == GetParam()) mine.push_back(files[i]);
    return mine;
  }
};

}  // namespace

// Each run ends with an output or an error, and the checks can fail: a tool
// that keeps pages keeps every one, an input that needs a password is never
// read without it, and a failed run leaves its input as it was.
TEST_P(Corpus, EveryToolKeepsPagesPasswordsAndInputs) {
  ASSERT_GE(testpdf::corpus_files().size(), 100u);
  fs::path other = testpdf::corpus_dir() / "minimal.pdf";
  std::size_t ok = 0, failed = 0;
  for (const fs::path& file : shard_files()) {
    const InputFacts facts = facts_of(file);
    const std::string original = testpdf::read_file(file);
    fs::path out_dir = dir.path() / file.stem();
    fs::create_directories(out_dir);
    for (const auto& c : slug_cases()) {
      const std::string_view slug = c.slug;
      fs::path input = file;
      fs::path out = out_dir / (std::string(c.slug) + (slug == "pdf-to-jpg" ? ".jpg" : slug == "pdf-to-excel" ? ".xlsx" : ".pdf"));
      if (c.in_place) {
        input = out;
        testpdf::write_file(input, original);
      }
      std::vector<fs::path> inputs = {input};
      if (slug == "merge-pdf" || slug == "compare-pdf") inputs.push_back(other);
      auto r = pdf::run_pdf_tool_task(c.slug, inputs, out, c.options);
      const std::string where = std::string(c.slug) + " " + file.filename().string();
      if (!r) {
        ++failed;
        EXPECT_FALSE(r.error().display().empty()) << where;
        EXPECT_EQ(testpdf::read_file(input), original) << where << ": the input changed on failure";
        continue;
      }
      ++ok;
      // "pw" is no file's password: nothing that needs one may be read.
      // (A comparison reports a file it can't read as such.)
      if (slug != "compare-pdf") {
        EXPECT_FALSE(facts.needs_password) << where << " read a file that needs a password";
      }
      const bool locked = slug == "protect-pdf";
      for (const auto& p : *r) {
        if (fs::path(p).extension() != ".pdf") continue;
        auto bytes = std::make_shared<std::string>(testpdf::read_file(p));
        EXPECT_TRUE(pdf::load_pdf_bytes(bytes, p, locked ? "pw" : nullptr)) << where;
      }
      if (c.keeps_pages && facts.opens) {
        EXPECT_EQ(pages_of(r->front(), locked ? "pw" : nullptr), facts.pages) << where << ": pages lost";
      }
    }
    EXPECT_EQ(testpdf::read_file(file), original) << file.filename();
    (void)pdf::pdf_page_thumbnails(file);
  }
  EXPECT_GT(ok + failed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, Corpus, ::testing::Range(0, kShards));

// The Office exports run LibreOffice, the slowest tool: shards of their own,
// and not again under the sanitizers (the work is LibreOffice's).
constexpr int kOfficeShards = 12;

class CorpusOffice : public Corpus {};

TEST_P(CorpusOffice, ExportsEndAndKeepTheirInput) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "LibreOffice's work; run in the ordinary build";
#endif
  auto files = testpdf::corpus_files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (static_cast<int>(i % kOfficeShards) != GetParam()) continue;
    const fs::path& file = files[i];
    const std::string original = testpdf::read_file(file);
    for (const char* slug : {"pdf-to-word", "pdf-to-powerpoint"}) {
      fs::path out = dir.path() / (file.stem().string() + "-" + slug + (std::string_view(slug) == "pdf-to-word" ? ".docx" : ".pptx"));
      auto r = pdf::run_pdf_tool_task(slug, {file}, out, {});
      if (r) {
        EXPECT_TRUE(fs::is_regular_file(r->front())) << slug << " " << file.filename();
        EXPECT_FALSE(facts_of(file).needs_password) << slug << " " << file.filename();
      } else {
        EXPECT_FALSE(r.error().display().empty()) << slug << " " << file.filename();
        EXPECT_FALSE(fs::exists(out)) << slug << " " << file.filename();
      }
    }
    EXPECT_EQ(testpdf::read_file(file), original) << file.filename();
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusOffice, ::testing::Range(0, kOfficeShards));

TEST(CorpusInputs, OfficeConversionsOfPdfInputsEnd) {
  // LibreOffice is slow: a few files only.
  testkit::TempHome home;
  testkit::TempDir dir;
  for (const char* name : {"minimal.pdf", "bad1.pdf", "enc-R3,V2,U=view,O=master.pdf"}) {
    auto r = pdf::run_pdf_tool_task("word-to-pdf", {testpdf::corpus_dir() / name}, dir.path() / "out.pdf", {});
    if (!r) {
      EXPECT_FALSE(r.error().display().empty()) << name;
    }
  }
}
