// One-page files whose cross-reference data is damaged, and page trees that
// loop, through the page count and the thumbnails: the count names the
// pages the thumbnails deliver.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <sodium.h>

#include <cstdio>
#include <functional>
#include <regex>

#include "pdf/job_fixture.h"
#include "support/call.h"
#include "support/pdf_builder.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// Adds nothing to its base, which supplies the temporary directory and the dispatcher the tests
// call; it gives these tests a suite name of their own.
class DamagedStructureTest : public testpdf::PdfJobTest {};

// 1 catalogue, 2 pages node, 3 font, 4 page, 5 its content; `pages_node`
// and `page` replace objects 2 and 4, `extra` comes after.
std::string one_page(const std::string& pages_node = "<< /Type /Pages /Count 1 /Kids [4 0 R] >>",
                     const std::string& page = "", const std::vector<std::string>& extra = {}) {
  const std::string content = "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET";
  // An empty page string selects the default page. The order fixes the numbers that the default
  // bodies and the test cases use in their references.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", pages_node, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      page.empty() ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                     "/Contents 5 0 R >>"
                   : page,
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  // Appended last, so the first extra object is number 6, as the looping cases expect.
  objs.insert(objs.end(), extra.begin(), extra.end());
  return testpdf::build_pdf(objs);
}

// Every in-use entry of the table given a new offset.
std::string with_offsets(std::string pdf, const std::function<long long(long long, int)>& offset) {
  // Matches in-use entries with generation 0. The head entry for free objects, with 65535 and f,
  // doesn't match and is copied unchanged.
  static const std::regex entry("(\\d{10}) 00000 n \n");
  std::string out;
  int n = 0;
  auto at = pdf.cbegin();
  for (std::sregex_iterator it(pdf.begin(), pdf.end(), entry), end; it != end; ++it) {
    // Copies the text between the previous match and this one, so everything outside the rewritten
    // entries survives byte for byte.
    out.append(at, (*it)[0].first);
    char line[32];
    // The new entry keeps the 20-byte width, so nothing after it moves: offset 15 with 3 added
    // becomes 0000000018. n counts the entries from 1, which is the object number here, since the
    // objects stand in order.
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", offset(std::stoll((*it)[1].str()), ++n));
    out += line;
    at = (*it)[0].second;
  }
  out.append(at, pdf.cend());
  return out;
}

std::string replaced(std::string pdf, const std::string& from, const std::string& to) {
  // Takes the last occurrence, which for trailer text is the one near the end. Missing text
  // throws, so a case can't quietly run on an undamaged file.
  auto at = pdf.rfind(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from);
  return pdf.replace(at, from.size(), to);
}

std::string with_startxref(const std::string& pdf, long long offset) {
  // The 10 is the length of the keyword with its newline. Everything after it is dropped and
  // written anew with the given offset.
  auto at = pdf.rfind("startxref\n") + 10;
  return pdf.substr(0, at) + std::to_string(offset) + "\n%%EOF\n";
}

// The page written by qpdf with its objects in object streams and a
// cross-reference stream, then that stream's data damaged by `damage`.
std::string xref_stream_pdf(const std::function<void(std::string&, std::size_t, std::size_t)>& damage) {
  std::string plain = one_page();
  QPDF q;
  // qpdf reads from this memory without copying it, so plain must stay alive and unchanged until
  // the writer is done.
  q.processMemoryFile("one.pdf", plain.data(), plain.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  // A fixed ID instead of a generated one keeps the bytes the same from run to run, so the damage
  // hits the same data.
  w.setStaticID(true);
  // Objects kept in object streams can be located through a cross-reference stream alone, so this
  // mode makes the writer produce one.
  w.setObjectStreamMode(qpdf_o_generate);
  w.write();
  auto buf = w.getBufferSharedPointer();
  std::string out(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  // The stream's dictionary is plain text even though its data is not, so it can be searched for.
  // The 7 below skips the keyword and its newline to reach the first data byte.
  std::size_t dict = out.rfind("/Type /XRef");
  std::size_t data = out.find("stream\n", dict) + 7;
  std::size_t data_end = out.find("endstream", data);
  // damage gets the whole file with the start and end of the data, so it can also alter the
  // dictionary in front of it.
  damage(out, data, data_end);
  return out;
}

}  // namespace

TEST_F(DamagedStructureTest, TheCountNamesThePagesTheThumbnailsDeliver) {
  const std::string good = one_page();
  struct Case {
    const char* name;
    std::string bytes;
    int pages;  // what the count and the thumbnails both give; 0: both refuse
  };
  const std::vector<Case> cases = {
      {"offsets mid-token", with_offsets(good, [](long long o, int) { return o + 3; }), 1},
      {"offsets all zero", with_offsets(good, [](long long, int) { return 0; }), 1},
      {"offsets past the end", with_offsets(good, [](long long o, int) { return o + 100000; }), 1},
      // Each entry points at the next object's header.
      {"offsets rotated", with_offsets(good, [&](long long, int n) {
         // n % 5 + 1 turns entries 1, 2, 3, 4, 5 into objects 2, 3, 4, 5, 1. The offsets are
         // therefore valid positions of real objects, but of the wrong ones.
         return static_cast<long long>(good.find(std::to_string(n % 5 + 1) + " 0 obj"));
       }), 1},
      {"startxref past the end", with_startxref(good, static_cast<long long>(good.size()) + 5000), 1},
      {"startxref zero", with_startxref(good, 0), 1},
      {"xref table cut short", replaced(good, good.substr(good.find("xref\n")), "xref\n0 6\n0000000000 65535 f \n") +
                                   "trailer\n<< /Size 6 /Root 1 0 R >>\n%%EOF\n", 1},
      {"no xref, no trailer", good.substr(0, good.find("xref\n")), 1},
      {"trailer without Root", replaced(good, "/Root 1 0 R ", ""), 1},
      {"xref stream of garbage, objects in the open",
       good.substr(0, good.find("xref\n")) + "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 2] /Root 1 0 R /Length 10 >>\n"
           "stream\n0123456789\nendstream\nendobj\nstartxref\n" + std::to_string(good.find("xref\n")) + "\n%%EOF\n", 1},
      // With the objects inside object streams nothing else leads to them.
      {"xref stream data flipped", xref_stream_pdf([](std::string& s, std::size_t a, std::size_t) { s[a + 4] ^= 0x5A; }), 0},
      {"xref stream cut", xref_stream_pdf([](std::string& s, std::size_t a, std::size_t e) { s.erase(a + 3, e - a - 3); }), 0},
      {"xref stream widths wrong", xref_stream_pdf([](std::string& s, std::size_t a, std::size_t) {
         // Searching backwards from the data finds this stream's own dictionary. One byte is
         // overwritten in place, so the declared widths change while the data stays where it was.
         std::size_t w = s.rfind("/W [", a);
         s[w + 4] = '3';
       }), 0},
      // Page trees that loop or share.
      {"pages node lists itself", one_page("<< /Type /Pages /Count 2 /Kids [4 0 R 2 0 R] >>"), 1},
      {"pages nodes list each other",
       one_page("<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] >>", "",
                {"<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [2 0 R] >>"}), 1},
      // Two pages, as other readers count them.
      {"page listed twice", one_page("<< /Type /Pages /Count 2 /Kids [4 0 R 4 0 R] >>"), 2},
      {"parent elsewhere",
       one_page("<< /Type /Pages /Count 1 /Kids [4 0 R] >>",
                "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
                {"<< /Type /Pages /Count 0 /Kids [] >>"}), 1},
      {"kids name the catalogue", one_page("<< /Type /Pages /Count 2 /Kids [4 0 R 1 0 R] >>"), 1},
      {"kids name the font", one_page("<< /Type /Pages /Count 2 /Kids [4 0 R 3 0 R] >>"), 1},
      {"kids name the content stream", one_page("<< /Type /Pages /Count 2 /Kids [4 0 R 5 0 R] >>"), 1},
      {"page loops to the root",
       one_page("<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] >>", "",
                {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Kids [2 0 R] >>"}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir.path() / (std::string(c.name) + ".pdf");
    testpdf::write_file(file, c.bytes);
    // Both calls get the same file, so a difference between them comes from the two commands and
    // not from the input.
    auto count = testkit::call(dispatcher, "pdf_page_count", {{"path", file.string()}});
    auto thumbs = testkit::call(dispatcher, "pdf_page_thumbnails", {{"path", file.string()}});
    // The ASSERT lines here and below leave the whole test, not just this case, so later cases
    // don't run after such a failure; the trace names the case that stopped it.
    if (c.pages == 0) {
      // Neither qpdf nor Ghostscript finds a page: both refuse, with the same reason.
      ASSERT_FALSE(count.ok) << count.value.dump();
      ASSERT_FALSE(thumbs.ok) << thumbs.value.dump();
      EXPECT_NE(count.error().find("No se pudo abrir "), std::string::npos) << count.error();
      EXPECT_EQ(thumbs.error(), count.error());
      continue;
    }
    ASSERT_TRUE(count.ok) << count.error();
    EXPECT_EQ(count.value, c.pages);
    ASSERT_TRUE(thumbs.ok) << thumbs.error();
    // The thumbnails come back as an array with one entry per page, so its size is compared with
    // the same number as the count.
    EXPECT_EQ(thumbs.value.size(), static_cast<std::size_t>(c.pages));
  }
}

// The plain copy rendered for a looping tree keeps what the page inherited.
TEST_F(DamagedStructureTest, ARepairedTreeKeepsTheInheritedPageSize) {
  fs::path file = dir.path() / "loop.pdf";
  // The page has neither /MediaBox nor /Resources and takes both from node 2, which also lists
  // itself as a kid. A repair that detached the page without copying them would lose the 400 x 200
  // size.
  testpdf::write_file(file, one_page("<< /Type /Pages /Count 2 /Kids [4 0 R 2 0 R] /MediaBox [0 0 400 200] "
                                     "/Resources << /Font << /F1 3 0 R >> >> >>",
                                     "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"));
  auto thumbs = testkit::call(dispatcher, "pdf_page_thumbnails", {{"path", file.string()}});
  ASSERT_TRUE(thumbs.ok) << thumbs.error();
  ASSERT_EQ(thumbs.value.size(), 1u);
  std::string b64 = thumbs.value[0].get<std::string>();
  // Base64 decodes to about three quarters of its length, so a buffer as long as the text is large
  // enough; len receives the real size.
  std::string png(b64.size(), '\0');
  std::size_t len = 0;
  // With no characters to ignore and no end pointer, decoding fails unless the entire string is
  // base64. A prefix or a line break in the result would fail here.
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), b64.data(), b64.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte type.
  // Width is at byte 16 and height at 20, so 24 bytes are needed to read both.
  ASSERT_GE(len, 24u);
  // PNG integers are big-endian. The casts matter where char is signed: the width 200 is byte
  // 0xC8, which would otherwise be extended as a negative number.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(png[at])} << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // 400 x 200 points at the thumbnails' 36 dpi.
  EXPECT_EQ(be32(16), 200u);
  // The height checks the other axis: 200 points / 72 * 36 = 100, so a page with its sides swapped
  // would fail too.
  EXPECT_EQ(be32(20), 100u);
}
