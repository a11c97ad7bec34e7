// Thumbnails of crafted PDFs end at their own time limit with the pages that
// finished first, and the program answers right after.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>

#include "pdf/crafted_pdfs.h"
#include "pdf/job_fixture.h"
#include "pdf/thumbnails.h"
#include "pdf/tool_env.h"
#include "support/call.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
using testkit::call;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Ghostscript writes each page after rendering it; the slack covers its
// start and a loaded machine.
constexpr auto kSlack = 10s;

bool whole_png(const std::string& base64) {
  std::string bytes(base64.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(), base64.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  bytes.resize(len);
  return bytes.starts_with("\x89PNG") && bytes.ends_with(std::string_view("IEND\xAE\x42\x60\x82", 8));
}

TEST(ThumbnailLimits, CraftedFilesEndWithThePagesThatFinished) {
  enum class Expect { None, Some, All };
  struct Case {
    testpdf::CraftedKind kind;
    Expect expect;
    std::size_t pages;
  };
  // The chain of forms never finishes its page; the CMap bomb's map is not
  // built for an image; the shared resource lets some pages through before the cap.
  const Case cases[] = {
      {testpdf::CraftedKind::FormChain, Expect::None, 1},
      {testpdf::CraftedKind::CmapBomb, Expect::All, 1},
      {testpdf::CraftedKind::SharedLargeResource, Expect::Some, 150},
  };
  const pdf::ThumbnailLimits limits{.page = 2s, .job = 3s};
  testkit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(testpdf::crafted_name(c.kind)));
    const fs::path file = dir.path() / "in.pdf";
    testpdf::write_crafted_pdf(c.kind, file);
    const auto started = Clock::now();
    auto r = pdf::pdf_page_thumbnails(file, {}, limits);
    EXPECT_LT(Clock::now() - started, limits.job + kSlack);
    ASSERT_TRUE(r) << r.error().display();
    switch (c.expect) {
      case Expect::None: EXPECT_TRUE(r->empty()); break;
      case Expect::Some:
        EXPECT_GE(r->size(), 1u);
        EXPECT_LT(r->size(), c.pages);
        break;
      case Expect::All: EXPECT_EQ(r->size(), c.pages); break;
    }
    for (const auto& image : *r) EXPECT_TRUE(whole_png(image));
  }
}

class ThumbnailCommand : public testpdf::PdfJobTest {};

TEST_F(ThumbnailCommand, AFormChainEndsAtThePageLimitAndThePageCountAnswersAfter) {
  testkit::TempDir tmp;
  home.set_env("TMPDIR", tmp.path().string());
  const fs::path file = dir.path() / "chain.pdf";
  testpdf::write_crafted_pdf(testpdf::CraftedKind::FormChain, file);
  const auto started = Clock::now();
  auto thumbs = call(dispatcher, "pdf_page_thumbnails", Json({{"path", file.string()}}), 60000);
  EXPECT_LT(Clock::now() - started, pdf::ThumbnailLimits{}.page + kSlack);
  ASSERT_TRUE(thumbs.ok) << thumbs.error();
  EXPECT_EQ(thumbs.value, Json::array());
  auto count = call(dispatcher, "pdf_page_count", Json({{"path", file.string()}}));
  ASSERT_TRUE(count.ok) << count.error();
  EXPECT_EQ(count.value, 1);
  // Ghostscript was ended and its scratch folder removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 0);
}

// A run that ends well but writes no page has rendered nothing; one that the
// limit stopped answers what it has, even nothing.
TEST_F(ThumbnailCommand, ARunThatEndsWithoutPagesRenderedNothing) {
  const fs::path file = dir.path() / "doc.pdf";
  testpdf::write_file(file, testpdf::simple_pdf(2));
  testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "exit 0");
  auto r = call(dispatcher, "pdf_page_thumbnails", Json({{"path", file.string()}}));
  EXPECT_EQ(r.error(), "No se pudieron renderizar las páginas.");
}

}  // namespace
