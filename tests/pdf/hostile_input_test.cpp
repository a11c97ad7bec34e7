// Hostile PDFs made here in a few lines each, through the real commands: what
// Ghostscript may take of the machine, the limits a refusal names, and output
// paths that name no file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <map>

#include "pdf/job_fixture.h"
#include "pdf/programs.h"
#include "support/call.h"
#include "support/pdf_builder.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

class HostileInputTest : public testpdf::PdfJobTest {};

// One page whose font maps every two-byte code, 100,000 times over, to "A":
// 13 KB that a reader expanding the map takes gigabytes for.
std::string cmap_bomb_pdf() {
  std::string block = "100 beginbfrange\n";
  for (int i = 0; i < 100; ++i) block += "<0000> <FFFF> <0041>\n";
  block += "endbfrange\n";
  std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  for (int i = 0; i < 1000; ++i) cmap += block;
  cmap += "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  uLongf size = compressBound(cmap.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(cmap.data()), cmap.size(), 9);
  packed.resize(size);
  const std::string content = "BT /F1 12 Tf 10 10 Td (A) Tj ET";
  return testpdf::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream",
  });
}

// One page whose object 4 sits in an object stream that inflates to `bytes`.
std::string object_stream_pdf(std::size_t bytes) {
  std::string data = "4 0 << /V 1 >>";
  data.resize(bytes, ' ');
  uLongf size = compressBound(data.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 1);
  packed.resize(size);
  data.clear();
  data.shrink_to_fit();
  std::map<int, std::pair<int, std::uint64_t>> table;  // number -> type, field
  std::string out = "%PDF-1.5\n";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Extra 4 0 R >>"};
  for (std::size_t i = 0; i < objects.size(); ++i) {
    table[static_cast<int>(i + 1)] = {1, out.size()};
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  table[4] = {2, 5};
  table[5] = {1, out.size()};
  out += "5 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
         " >>\nstream\n" + packed + "\nendstream\nendobj\n";
  std::string xref;
  for (int n = 0; n < 6; ++n) {
    auto [type, field] = n == 0 ? std::pair<int, std::uint64_t>{0, 0} : table[n];
    xref += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) xref += static_cast<char>((field >> shift) & 0xFF);
    xref += '\0';
    xref += static_cast<char>(n == 0 ? 0xFF : 0);
  }
  const std::size_t at = out.size();
  out += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Index [0 6] /Length " + std::to_string(xref.size()) +
         " >>\nstream\n" + xref + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return out;
}

}  // namespace

// Without a ceiling Ghostscript took 17.8 GB over this file; with it the
// largest child stays within the ceiling, and the command answers.
TEST_F(HostileInputTest, GhostscriptStaysWithinItsCeilingOnACharacterMapBomb) {
  fs::path bomb = dir.path() / "cmap.pdf";
  testpdf::write_file(bomb, cmap_bomb_pdf());
  ASSERT_LT(fs::file_size(bomb), 20'000u);
  auto thumbs = testkit::call(dispatcher, "pdf_page_thumbnails", {{"path", bomb.string()}});
  (void)thumbs;  // an image or a clear refusal: either way the machine stays usable
  rusage children{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LE(static_cast<std::uint64_t>(children.ru_maxrss) * 1024, pdf::ghostscript_memory_limit());
  EXPECT_LE(pdf::ghostscript_memory_limit(), 2ull << 30);
}

TEST_F(HostileInputTest, RefusalsNameTheRealLimitAndOutputsMustNameAFile) {
  fs::path packed = dir.path() / "objstm.pdf";
  testpdf::write_file(packed, object_stream_pdf(100u << 20));
  auto count = testkit::call(dispatcher, "pdf_page_count", {{"path", packed.string()}});
  ASSERT_FALSE(count.ok);
  EXPECT_NE(count.error().find("(objeto 5, 100 MB; máximo 64 MB)"), std::string::npos) << count.error();

  fs::path in = dir.path() / "in.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  for (const char* output : {"/", "//"}) {
    Json done = run_tool("compress-pdf", {in.string()}, output);
    EXPECT_EQ(done["status"], "failed") << output;
    EXPECT_EQ(done["error"], "Validation: La salida no puede ser la carpeta raíz: elige un archivo de salida.")
        << output;
  }
}
