// Every tool of the suite over every file of the qpdf corpus (damaged,
// encrypted, odd page trees): each run ends with an output or an error.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "core/database.h"
#include "pdf/document.h"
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
};

std::vector<SlugCase> slug_cases() {
  pdf::PdfToolOptions none, pages, password;
  pages.pages = "1";
  password.password = "pw";
  return {{"crop-pdf", none},         {"rotate-pdf", none},      {"repair-pdf", none},
          {"split-pdf", none},        {"delete-pages-pdf", pages}, {"reorder-pages-pdf", pages},
          {"merge-pdf", none},        {"compress-pdf", none},    {"protect-pdf", password},
          {"unlock-pdf", password},   {"pdf-to-pdfa", none},     {"pdf-to-jpg", none},
          {"jpg-to-pdf", none}};
}

// Runs `work` over the items on a few threads at once.
template <class T, class Fn>
void parallel_for(const std::vector<T>& items, Fn work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < items.size();) work(items[i]);
    });
  for (auto& th : threads) th.join();
}

}  // namespace

TEST(Corpus, EveryToolEndsWithAnOutputOrAnError) {
  testkit::TempHome home;
  // The tools ask the component manager from many threads: the store is made first.
  ASSERT_TRUE(core::open_database());
  testkit::TempDir dir;
  auto files = testpdf::corpus_files();
  ASSERT_GE(files.size(), 100u);
  fs::path other = testpdf::corpus_dir() / "minimal.pdf";
  std::mutex mutex;
  std::size_t ok = 0, failed = 0;
  parallel_for(files, [&](const fs::path& file) {
    fs::path out_dir = dir.path() / file.stem();
    fs::create_directories(out_dir);
    for (const auto& c : slug_cases()) {
      std::vector<fs::path> inputs = {file};
      if (std::string_view(c.slug) == "merge-pdf") inputs.push_back(other);
      fs::path out = out_dir / (std::string(c.slug) + (std::string_view(c.slug) == "pdf-to-jpg" ? ".jpg" : ".pdf"));
      auto r = pdf::run_pdf_tool_task(c.slug, inputs, out, c.options);
      std::lock_guard lock(mutex);
      if (r) {
        ++ok;
        // A reported PDF output opens and has pages.
        bool locked = std::string_view(c.slug) == "protect-pdf";
        for (const auto& p : *r) {
          if (fs::path(p).extension() != ".pdf") continue;
          auto bytes = std::make_shared<std::string>(testpdf::read_file(p));
          EXPECT_TRUE(pdf::load_pdf_bytes(bytes, p, locked ? "pw" : nullptr)) << c.slug << " " << file.filename();
        }
      } else {
        ++failed;
        EXPECT_FALSE(r.error().display().empty()) << c.slug << " " << file.filename();
      }
    }
    auto doc = pdf::load_pdf_document(file);
    if (doc) (void)pdf::list_pdf_pages(*doc);
    (void)pdf::pdf_page_thumbnails(file);
  });
  EXPECT_GT(ok, 0u);
  EXPECT_GT(failed, 0u);
}

TEST(Corpus, OfficeConversionsOfPdfInputsEnd) {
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
