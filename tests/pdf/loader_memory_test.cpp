// What the loader keeps of a crafted file: the host's own memory, read from
// /proc, grows by a bounded amount over a baseline taken in the same test.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <fstream>

#include "core/memory.h"
#include "pdf/job_fixture.h"
#include "support/call.h"
#include "support/pdf_builder.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

class LoaderMemoryTest : public testpdf::PdfJobTest {};

// One page, and `objects` small dictionaries that nothing refers to, packed
// a hundred to an object stream: for 250,000, a file of 20 MB whose objects,
// parsed, take a GB.
std::string packed_objects(int objects) {
  std::string plain = testpdf::simple_pdf(1);
  QPDF q;
  q.processMemoryFile("one.pdf", plain.data(), plain.size());
  for (int i = 0; i < objects; ++i)
    q.makeIndirectObject(QPDFObjectHandle::parse("<< /A [1 2 3 4 5 6 7 8] /B << /C (text) /D 1.5 >> /E /Name >>"));
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setPreserveUnreferencedObjects(true);
  w.setObjectStreamMode(qpdf_o_generate);
  w.write();
  auto buf = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// The resident set's peak since the last reset, in KiB.
long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The same with the trailer's catalogue gone, so that the page count reads
// the file again from its objects alone.
std::string without_root(std::string pdf) {
  auto at = pdf.rfind("/Root ");
  pdf.replace(at, 6, "/Xoot ");
  return pdf;
}

// What a call added to the host at its peak: the peak is reset first, and
// the same call over a plain file is the baseline. Parsing every object of
// these files took a GB; what the loader needs is some tens of MB.
TEST_F(LoaderMemoryTest, PackedObjectsAddLittleToTheHost) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's redzones and quarantine make the peak its own";
#endif
  const std::string packed = packed_objects(250'000);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"packed", packed}, {"packed without catalogue", without_root(packed)}};
  const fs::path plain = dir.path() / "plain.pdf";
  testpdf::write_file(plain, testpdf::simple_pdf(1));
  auto peak_of = [&](const char* command, const fs::path& file) {
    core::give_back_memory();
    reset_peak();
    const long start = peak_kib();
    // A file without a catalogue has no pages, which thumbnails refuse.
    testkit::call(dispatcher, command, Json({{"path", file.string()}}), 60000);
    return peak_kib() - start;
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path() / "packed.pdf";
    testpdf::write_file(file, c.bytes);
    for (const char* command : {"pdf_page_count", "pdf_page_thumbnails"}) {
      const long baseline = peak_of(command, plain);
      for (int round = 0; round < 2; ++round)
        EXPECT_LT(peak_of(command, file), baseline + 256 * 1024) << c.name << " / " << command;
    }
  }
}

}  // namespace
