/*
 * Checks that text stamped on a PDF page shows up whatever state the page's own content leaves
 * behind, and that /Contents and the fonts stay well formed. Each test builds a document in
 * memory, calls the stamping functions on it, then inspects the content streams, the extracted
 * runs or the resources. The first test also saves and reloads the file, and puts it through
 * pdftotext and Ghostscript when they are installed. Isolation underlies the rest: a stamp lands
 * at plain page coordinates only if the q and Q before it balance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "pdf/document.h"
#include "pdf/text/stamping.h"
#include "pdf/text/text_runs.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"
#include "tool_runner.h"

namespace lumanto::pdf::text {
namespace {

using testpdf::kPlainFont;
using testpdf::TestDoc;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Joins the page's streams in order for substring checks. A stream whose bytes can't be read is
// left out, and the newline keeps the last token of one stream apart from the first of the next.
std::string all_content(QPDF& doc, QPDFObjGen page) {
  std::string out;
  for (QPDFObjectHandle s : page_content_streams(doc.getObject(page))) {
    auto bytes = content_stream_bytes(doc, s.getObjGen());
    if (bytes) out += *bytes + "\n";
  }
  return out;
}

// Dark pixels of a grey rendering inside a box given in points, at 72 dpi.
int dark_pixels(const std::filesystem::path& pdf, const std::filesystem::path& pgm, int x0, int y0, int x1, int y1) {
  // One pixel is one point, so the box needs no scaling. It isn't clipped either: callers must
  // keep it inside the rendered page.
  const int rc = testing::run_tool({"/usr/bin/gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET", "-sDEVICE=pgmraw",
                                    "-r72", "-sOutputFile=" + pgm.string(), pdf.string()});
  // -1 marks a failed or truncated rendering; it lies below the caller's threshold, so the
  // comparison there fails too.
  if (rc != 0) return -1;
  const std::string data = read_file(pgm);
  // The header: P5, width, height, maximum, with "#" comment lines between.
  std::size_t pos = 0;
  // P5 is counted but not stored, so fields[0] stays 0 and width, height and maximum land in 1 to
  // 3.
  int fields[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4 && pos < data.size();) {
    if (data[pos] == '#') {
      while (pos < data.size() && data[pos] != '\n') ++pos;
    } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
      ++pos;
    } else {
      std::size_t end = pos;
      while (end < data.size() && !std::isspace(static_cast<unsigned char>(data[end]))) ++end;
      if (k > 0) fields[k] = std::stoi(data.substr(pos, end - pos));
      ++k;
      pos = end;
    }
  }
  const int w = fields[1], h = fields[2];
  // Exactly one whitespace byte separates the maximum from the pixels. Skipping more could swallow
  // pixels whose value looks like a space.
  const std::size_t offset = pos + 1;
  if (w <= 0 || h <= 0 || data.size() < offset + static_cast<std::size_t>(w) * h) return -1;
  int dark = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::size_t row = static_cast<std::size_t>(h - 1 - y);  // PDF y grows upwards
      if (static_cast<unsigned char>(data[offset + row * w + x]) < 128) ++dark;
    }
  return dark;
}

TEST(Stamping, StampStaysVisibleAfterInvisibleTextAndATransformation) {
  testkit::TempDir dir;
  TestDoc t;
  QPDFObjectHandle f = t.font(kPlainFont);
  // What OCR layers leave: invisible text mode on, a scaled CTM, a white fill.
  QPDFObjGen page = t.add_page({"0.5 0 0 0.5 300 300 cm 1 g BT /F1 12 Tf 3 Tr 72 700 Td (capa oculta) Tj ET"},
                               {{"F1", f}});
  ASSERT_TRUE(stamp_text_on_page(*t.doc, page, "Firmado: Ana", 72, 48, 24));
  const auto output = dir.path() / "firmado.pdf";
  ASSERT_TRUE(pdf::write_pdf_file(*t.doc, output));

  auto saved = testpdf::load(output);
  // The page is looked up again because the id from the in-memory document belongs to that
  // document, not to the reloaded one.
  QPDFObjGen saved_page = QPDFPageDocumentHelper(*saved).getAllPages().at(0).getObjectHandle().getObjGen();
  const std::string content = all_content(*saved, saved_page);
  // The stamp opens its own q and sets render mode and colour itself instead of inheriting 3 Tr
  // and 1 g. The bytes 46 69 72 6D spell "Firm".
  EXPECT_NE(content.find("q\nBT\n0 Tr\n/LmHelv 24 Tf\n0 g\n72 48 Td\n<4669726D"), std::string::npos) << content;
  EXPECT_EQ(content.rfind("q", 0), 0u) << content;  // the page's own content is wrapped

  PageTextRuns runs = extract_text_runs(*saved, saved_page);
  ASSERT_FALSE(runs.runs.empty());
  EXPECT_EQ(runs.runs.back().text, "Firmado: Ana");
  EXPECT_TRUE(runs.runs.back().visible);
  // The stamp is drawn last, so it is the last run. Had the page's cm leaked into it, x would be
  // 0.5 * 72 + 300 = 336.
  EXPECT_FLOAT_EQ(runs.runs.back().x, 72);

  if (testing::have_program("/usr/bin/pdftotext")) {
    ASSERT_EQ(testing::run_tool({"/usr/bin/pdftotext", output.string(), (dir.path() / "out.txt").string()}), 0);
    EXPECT_NE(read_file(dir.path() / "out.txt").find("Firmado: Ana"), std::string::npos);
  }
  if (testing::have_program("/usr/bin/gs")) {
    // The baseline is at 48, so the box takes in the 24 point text from 4 points below it. White
    // or invisible text would leave the box blank.
    EXPECT_GT(dark_pixels(output, dir.path() / "page.pgm", 72, 44, 250, 70), 50);
  }
}

TEST(Stamping, ContentAndResourcesOfTwoStamps) {
  TestDoc t;
  QPDFObjGen page = t.add_page({"BT ET"});
  ASSERT_TRUE(stamp_text_on_page(*t.doc, page, "Hola", 72, 48, 12));
  const std::size_t objects = t.doc->getObjectCount();
  ASSERT_TRUE(stamp_text_on_page(*t.doc, page, "\xE2\x86\x92", 10, 10, 9.5f));
  // The second stamp reuses LmHelv and needs no new wrapping: one object more.
  EXPECT_EQ(t.doc->getObjectCount(), objects + 1);
  const std::string content = all_content(*t.doc, page);
  EXPECT_NE(content.find("/LmHelv 12 Tf\n0 g\n72 48 Td\n<486F6C61> Tj\nET\nQ"), std::string::npos) << content;
  // The arrow U+2192 has no WinAnsiEncoding code: it is dropped, the string ends up empty and
  // stamping still succeeds. Sizes print without trailing zeros, 12 and 9.5.
  EXPECT_NE(content.find("/LmHelv 9.5 Tf\n0 g\n10 10 Td\n<> Tj"), std::string::npos) << content;
  QPDFObjectHandle font = t.doc->getObject(page).getKey("/Resources").getKey("/Font").getKey("/LmHelv");
  EXPECT_EQ(font.getKey("/BaseFont").getName(), "/Helvetica");
  EXPECT_EQ(font.getKey("/Encoding").getName(), "/WinAnsiEncoding");
}

TEST(Stamping, HelveticaStylesAndExistingNames) {
  TestDoc t;
  QPDFObjGen page = t.add_page({""});
  EXPECT_EQ(*ensure_helvetica_font(*t.doc, page, true, true), "LmHelvBI");
  EXPECT_EQ(*ensure_helvetica_font(*t.doc, page, false, true), "LmHelvI");
  EXPECT_EQ(*ensure_helvetica_font(*t.doc, page, true, false), "LmHelvB");
  // This handle shares the page's own dictionary, so the font replaced through it below is the one
  // the next call finds.
  QPDFObjectHandle fonts = t.doc->getObject(page).getKey("/Resources").getKey("/Font");
  EXPECT_EQ(fonts.getKey("/LmHelvBI").getKey("/BaseFont").getName(), "/Helvetica-BoldOblique");
  EXPECT_EQ(fonts.getKey("/LmHelvI").getKey("/BaseFont").getName(), "/Helvetica-Oblique");
  // A font already under the name is kept whatever it is.
  fonts.replaceKey("/LmHelv", t.font("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"));
  EXPECT_EQ(*ensure_helvetica_font(*t.doc, page, false, false), "LmHelv");
  EXPECT_EQ(fonts.getKey("/LmHelv").getKey("/BaseFont").getName(), "/Courier");
}

TEST(Stamping, ContentsShapes) {
  TestDoc t;
  QPDFObjGen one = t.add_page({"0 0 m"});
  ASSERT_TRUE(append_annotation_content(*t.doc, one, "x"));
  // One stream ends as an array of 2 and three as an array of 4, while a page without /Contents
  // gets a bare stream, not an array of one.
  EXPECT_EQ(t.doc->getObject(one).getKey("/Contents").getArrayNItems(), 2);
  QPDFObjGen three = t.add_page({"a", "b", "c"});
  ASSERT_TRUE(append_annotation_content(*t.doc, three, "x"));
  EXPECT_EQ(t.doc->getObject(three).getKey("/Contents").getArrayNItems(), 4);
  QPDFObjGen none = t.add_page({""});
  t.doc->getObject(none).removeKey("/Contents");
  ASSERT_TRUE(append_annotation_content(*t.doc, none, "x"));
  EXPECT_TRUE(t.doc->getObject(none).getKey("/Contents").isStream());
  // The id resolves to an integer, not to a page dictionary, so an error comes back.
  auto bad = append_annotation_content(*t.doc, t.object("5").getObjGen(), "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "PDF: Página inválida");
}

TEST(Stamping, IsolationBalancesTheContent) {
  struct Case {
    const char* name;
    std::vector<std::string> contents;
    int opening;  // q streams put in front (0: left as it is)
    int closing;
  };
  // The wrapping is one q and one Q, plus one for each unmatched operator inside. "q q 3 Tr"
  // leaves two open, so 2 + 1 = 3 Q follow; "Q Q" closes two too many, so 2 + 1 = 3 q go in front.
  // A cm inside a matched pair leaks nothing and needs no wrapping; content that can't be parsed
  // gets the plain pair.
  const Case cases[] = {
      {"clean content", {"q 1 0 0 1 5 5 cm Q 0 0 m 5 5 l S"}, 0, 0},
      {"state left at the top", {"1 0 0 1 5 5 cm"}, 1, 1},
      {"unclosed q", {"q q 3 Tr"}, 1, 3},
      {"extra Q", {"Q Q 0 0 m"}, 3, 1},
      {"unreadable stream", {"(open"}, 1, 1},
  };
  for (const auto& c : cases) {
    TestDoc t;
    QPDFObjGen page = t.add_page(c.contents);
    const std::size_t before = page_content_streams(t.doc->getObject(page)).size();
    ASSERT_TRUE(isolate_page_content(*t.doc, page)) << c.name;
    auto streams = page_content_streams(t.doc->getObject(page));
    // With nothing added, front() and back() would be the page's own streams, so the counts below
    // don't apply.
    if (c.opening == 0) {
      EXPECT_EQ(streams.size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(streams.size(), before + 2) << c.name;
    // Counts letters, not parsed operators, which is enough for the short streams that isolation
    // adds.
    auto count = [&](QPDFObjectHandle s, char op) {
      const std::string bytes = *content_stream_bytes(*t.doc, s.getObjGen());
      return static_cast<int>(std::count(bytes.begin(), bytes.end(), op));
    };
    EXPECT_EQ(count(streams.front(), 'q'), c.opening) << c.name;
    EXPECT_EQ(count(streams.back(), 'Q'), c.closing) << c.name;
    // Once isolated, the page needs nothing more.
    ASSERT_TRUE(isolate_page_content(*t.doc, page));
    // This covers the unreadable stream too: it still can't be parsed after wrapping, yet a second
    // call must not wrap it again.
    EXPECT_EQ(page_content_streams(t.doc->getObject(page)).size(), before + 2) << c.name;
  }
}

}  // namespace
}  // namespace lumanto::pdf::text
