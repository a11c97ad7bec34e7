// Where multi-file tools put their outputs, through the real command table:
// pages take their names by a rename (a planted link is replaced, never
// written through), a name too long is said as such, and a failed job takes
// back the folders it made and leaves no temp behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf/job_fixture.h"
#include "pdf/tool_env.h"
#include "support/pdf_builder.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

class OutputPlacesTest : public testpdf::PdfJobTest {
 protected:
  bool journal_empty() const {
    fs::path journal = home.data() / "Lumanto" / "temp-journal";
    return !fs::exists(journal) || fs::is_empty(journal);
  }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name under `dir` (recursively) that is a temp or scratch name.
std::vector<std::string> temps_under(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().native().starts_with(".lm-")) out.push_back(e.path().native());
  return out;
}

TEST_F(OutputPlacesTest, PdfToJpgReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  fs::path in = dir.path() / "doc.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(2, 100, 100));
  fs::path out = dir.path() / "out";
  fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);
  testpdf::write_file(elsewhere / "victim.txt", "victim");
  fs::create_symlink(elsewhere / "victim.txt", out / "pages-001.jpg");

  auto r = run_tool("pdf-to-jpg", {in.string()}, (out / "pages.jpg").string());
  ASSERT_EQ(r["status"], "completed") << r.dump();
  EXPECT_EQ(r["output_paths"], Json::array({(out / "pages-001.jpg").string(), (out / "pages-002.jpg").string()}));
  EXPECT_EQ(read_file(elsewhere / "victim.txt"), "victim");
  for (const char* name : {"pages-001.jpg", "pages-002.jpg"}) {
    EXPECT_EQ(fs::symlink_status(out / name).type(), fs::file_type::regular) << name;
    EXPECT_TRUE(read_file(out / name).starts_with("\xFF\xD8")) << name << " is a JPEG";
  }
  EXPECT_EQ(temps_under(dir.path()), std::vector<std::string>{});
}

TEST_F(OutputPlacesTest, FailedJobsSayWhyAndTakeBackWhatTheyMade) {
  fs::path in = dir.path() / "doc.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(2, 100, 100));
  // A split whose page names are one byte too many for the file system,
  // though its folder's name fits.
  const std::string stem(248, 's');
  fs::path long_in = dir.path() / (stem + ".pdf");
  testpdf::write_file(long_in, testpdf::simple_pdf(3, 100, 100));

  struct Case {
    const char* what;
    std::string slug;
    fs::path input;
    fs::path output;
    std::string fake_gs;  // empty: the real one
    std::string error;
    fs::path gone;  // a folder the job made, absent after it
  };
  const fs::path fresh = dir.path() / "nueva";
  const std::vector<Case> cases = {
      {"pdf-to-jpg, a name too long", "pdf-to-jpg", in, dir.path() / (std::string(250, 'n') + ".jpg"), "",
       "Validation: El nombre de salida es demasiado largo para las imágenes JPG: acórtalo e inténtalo de nuevo", {}},
      {"pdf-to-jpg into new folders, Ghostscript fails", "pdf-to-jpg", in, fresh / "imagenes", "exit 1",
       "Ghostscript no pudo exportar JPG", fresh},
      {"pdf-to-jpg into new folders, a name too long", "pdf-to-jpg", in,
       fresh / "dentro" / (std::string(252, 'n') + ".jpg"), "",
       "Validation: El nombre de salida es demasiado largo para las imágenes JPG: acórtalo e inténtalo de nuevo", fresh},
      {"split, page names too long", "split-pdf", long_in, fresh / "partes.pdf", "",
       "I/O: File name too long", fresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<testpdf::FakeTool> gs;
    if (!c.fake_gs.empty()) gs.emplace(testpdf::ToolKind::Ghostscript, c.fake_gs);
    auto r = run_tool(c.slug, {c.input.string()}, c.output.string());
    EXPECT_EQ(r["status"], "failed") << r.dump();
    EXPECT_EQ(r["error"], c.error);
    if (!c.gone.empty()) {
      EXPECT_FALSE(fs::exists(c.gone));
    }
    EXPECT_EQ(temps_under(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(journal_empty());
  }
}

TEST_F(OutputPlacesTest, ASplitLeavesItsPagesAndNoTempOrEntry) {
  fs::path in = dir.path() / "libro.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(12, 100, 100));
  fs::path folder = dir.path() / "partes";
  auto r = run_tool("split-pdf", {in.string()}, folder.string());
  ASSERT_EQ(r["status"], "completed") << r.dump();
  ASSERT_EQ(r["output_paths"].size(), 12u);
  for (int i = 1; i <= 12; ++i) {
    fs::path page = folder / ("libro-p" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + ".pdf");
    EXPECT_EQ(r["output_paths"][i - 1], page.string());
    EXPECT_TRUE(read_file(page).starts_with("%PDF-1.5")) << page;
  }
  EXPECT_EQ(temps_under(dir.path()), std::vector<std::string>{});
  EXPECT_TRUE(journal_empty());
}

}  // namespace
