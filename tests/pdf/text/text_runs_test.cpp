/*
 * Pins down how text runs come out of a page's content streams: text, position, size, colour,
 * visibility and the place of the operator that showed them. The tests write short content
 * streams, run the extraction and compare with numbers worked out by hand. Glyphs of the plain
 * font are half the font size wide, which the expected widths and x positions build on. State
 * carries over from one operator to the next and across streams, so the order inside each string
 * matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/text/text_runs.h"
#include "support/pdf_builder.h"

namespace lumanto::pdf::text {
namespace {

using testpdf::kPlainFont;
using testpdf::TestDoc;

// Builds a one-page document with the font as F1 and extracts its runs. The document is gone on
// return, so tests that must alter the page first build their own.
PageTextRuns runs_of(const std::vector<std::string>& contents, const char* font = kPlainFont,
                     const std::string& to_unicode = "") {
  TestDoc t;
  QPDFObjGen page = t.add_page(contents, {{"F1", t.font(font, to_unicode)}});
  return extract_text_runs(*t.doc, page);
}

TEST(TextRuns, OneRunWithItsGeometry) {
  PageTextRuns r = runs_of({"BT /F1 12 Tf 72 700 Td (Hello) Tj ET"});
  ASSERT_EQ(r.runs.size(), 1u);
  const TextRun& run = r.runs[0];
  EXPECT_EQ(run.text, "Hello");
  EXPECT_EQ(run.font_name, "F1");
  EXPECT_FLOAT_EQ(run.x, 72);
  // The box starts 0.22 of the size below the baseline, 700 - 0.22 * 12 = 697.36. It is 1.2 * 12 =
  // 14.4 high and 5 * 0.5 * 12 = 30 wide.
  EXPECT_NEAR(run.y, 697.36, 1e-3);
  EXPECT_FLOAT_EQ(run.width, 30);
  EXPECT_FLOAT_EQ(run.height, 14.4f);
  EXPECT_FLOAT_EQ(run.font_size, 12);
  EXPECT_EQ(run.color_rgb, (std::array<float, 3>{0, 0, 0}));
  EXPECT_TRUE(run.visible);
  EXPECT_TRUE(run.rewritable);
  EXPECT_EQ(run.stream_index, 0u);
  // Operators count from 0: BT, Tf, Td, then Tj.
  EXPECT_EQ(run.op_index, 3u);
  EXPECT_EQ(r.visible_char_count, 5u);
}

TEST(TextRuns, AdvanceAndStateTable) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::pair<std::string, float>> runs;  // text and x of each run
    float first_width;
  };
  // 50 Tz halves the width of 30 to 15. 2 Tc adds 2 per glyph, 5 * (6 + 2) = 40. The -500 in TJ
  // moves right by 0.5 * 12 = 6, so AB spans 6 + 6 + 6 = 18 and C starts there. 3 Tw counts once,
  // 3 * 5 + 3 = 18. Text without a usable font gives neither run nor advance, while blanks give no
  // run but advance by 2 * 5 = 10. A cm with five operands is ignored.
  const Case cases[] = {
      {"horizontal scale", "BT /F1 12 Tf 50 Tz 72 700 Td (Hello) Tj ET", {{"Hello", 72}}, 15},
      {"char spacing", "BT /F1 12 Tf 2 Tc 72 700 Td (Hello) Tj ET", {{"Hello", 72}}, 40},
      {"TJ adjustment", "BT /F1 12 Tf 0 0 Td [(A) -500 (B)] TJ (C) Tj ET", {{"AB", 0}, {"C", 18}}, 18},
      {"before Tf", "BT 0 0 Td (A) Tj /F1 12 Tf (B) Tj ET", {{"B", 0}}, 6},
      {"unknown font", "BT /F9 12 Tf 0 0 Td (A) Tj /F1 12 Tf (B) Tj ET", {{"B", 0}}, 6},
      {"blank text advances", "BT /F1 10 Tf 0 0 Td (  ) Tj (x) Tj ET", {{"x", 10}}, 5},
      {"word spacing on code 32", "BT /F1 10 Tf 3 Tw 0 0 Td (a b) Tj ET", {{"a b", 0}}, 18},
      {"quote moves the line", "BT /F1 10 Tf 14 TL 0 100 Td (a) Tj (b) ' ET", {{"a", 0}, {"b", 0}}, 5},
      {"Q restores the CTM", "q 2 0 0 2 10 10 cm Q BT /F1 10 Tf (a) Tj ET", {{"a", 0}}, 5},
      {"cm scales", "2 0 0 2 10 10 cm BT /F1 10 Tf (a) Tj ET", {{"a", 10}}, 10},
      {"cm with five operands", "2 0 0 2 10 cm BT /F1 10 Tf (a) Tj ET", {{"a", 0}}, 5},
      {"Tm sets the matrix", "BT /F1 10 Tf 1 0 0 1 40 50 Tm (a) Tj ET", {{"a", 40}}, 5},
      {"TD sets the leading", "BT /F1 10 Tf 5 -20 TD T* (a) Tj ET", {{"a", 5}}, 5},
  };
  for (const auto& c : cases) {
    PageTextRuns r = runs_of({c.content});
    // Stops on a count mismatch, because the code below indexes the runs without a check.
    ASSERT_EQ(r.runs.size(), c.runs.size()) << c.name;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(r.runs[i].text, c.runs[i].first) << c.name;
      EXPECT_FLOAT_EQ(r.runs[i].x, c.runs[i].second) << c.name;
    }
    EXPECT_FLOAT_EQ(r.runs[0].width, c.first_width) << c.name;
  }
}

TEST(TextRuns, DoubleQuoteSetsSpacingThenShows) {
  PageTextRuns r = runs_of({"BT /F1 10 Tf 12 TL 0 100 Td 10 2 (a b) \" (c) Tj ET"});
  ASSERT_EQ(r.runs.size(), 2u);
  // The operator moves down by the leading before it shows, 100 - 12 = 88, and the box starts 0.22
  // * 10 = 2.2 lower. Its operands are word spacing 10, then character spacing 2.
  EXPECT_NEAR(r.runs[0].y, 88 - 2.2, 1e-4);
  // three glyphs of 5, three times Tc 2, once Tw 10
  EXPECT_FLOAT_EQ(r.runs[0].width, 31);
  EXPECT_FLOAT_EQ(r.runs[1].x, 31);
  EXPECT_FLOAT_EQ(r.runs[1].width, 7);  // Tc stays 2 afterwards
}

TEST(TextRuns, DegenerateSizeAndInvisibleText) {
  PageTextRuns zero = runs_of({"BT /F1 0 Tf 10 20 Td (a) Tj ET"});
  ASSERT_EQ(zero.runs.size(), 1u);
  // Size 0 still gives a run, with 12 and 4 as fallback size and height. The offset below the
  // baseline vanishes, so y stays 20.
  EXPECT_FLOAT_EQ(zero.runs[0].font_size, 12);
  EXPECT_FLOAT_EQ(zero.runs[0].height, 4);
  EXPECT_FLOAT_EQ(zero.runs[0].y, 20);

  PageTextRuns hidden = runs_of({"BT /F1 12 Tf 3 Tr (secret) Tj 7 Tr (x) Tj 0 Tr (ok) Tj ET"});
  ASSERT_EQ(hidden.runs.size(), 3u);
  // Modes 3 and 7 paint nothing. Their runs are still listed, but the visible count is the 2
  // letters of "ok", not 9.
  EXPECT_FALSE(hidden.runs[0].visible);
  EXPECT_FALSE(hidden.runs[1].visible);
  EXPECT_TRUE(hidden.runs[2].visible);
  EXPECT_EQ(hidden.visible_char_count, 2u);
}

TEST(TextRuns, ColoursAndUnmatchedQ) {
  PageTextRuns r = runs_of({"1 0 0 rg BT /F1 9 Tf (a) Tj ET 0.5 g BT /F1 9 Tf (b) Tj ET "
                            "0 1 0 0 k BT /F1 9 Tf (c) Tj ET Q BT /F1 9 Tf (d) Tj ET "
                            "0.1 0.2 0.3 0.4 sc BT /F1 9 Tf (e) Tj ET"});
  ASSERT_EQ(r.runs.size(), 5u);
  EXPECT_EQ(r.runs[0].color_rgb, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(r.runs[1].color_rgb, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  // 0 1 0 0 k is pure magenta: red and blue stay 1, green becomes 1 - 1 = 0.
  EXPECT_EQ(r.runs[2].color_rgb, (std::array<float, 3>{1, 0, 1}));
  // After the unmatched Q the magenta is gone and the colour is back to the initial black.
  EXPECT_EQ(r.runs[3].color_rgb, (std::array<float, 3>{0, 0, 0}));
  // With four operands, sc takes the first three as RGB.
  EXPECT_EQ(r.runs[4].color_rgb, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
}

TEST(TextRuns, QAndQSaveTheTextState) {
  // The font and render mode set inside q/Q don't leak out of it.
  PageTextRuns r = runs_of({"BT /F1 10 Tf ET q BT /F9 20 Tf 3 Tr ET Q BT (a) Tj ET"});
  // A leaked /F9 would leave no run here, since the page has no such font.
  ASSERT_EQ(r.runs.size(), 1u);
  EXPECT_TRUE(r.runs[0].visible);
  EXPECT_FLOAT_EQ(r.runs[0].font_size, 10);
}

TEST(TextRuns, StreamsKeepTheirPositions) {
  TestDoc t;
  QPDFObjectHandle f = t.font(kPlainFont);
  QPDFObjGen page = t.add_page({"BT /F1 12 Tf 1 1 Td", "(a) Tj ET"}, {{"F1", f}});
  // An unreadable first member: a reference to an object that is not a stream.
  QPDFObjectHandle contents = t.doc->getObject(page).getKey("/Contents");
  // The two inserts push the page's own streams to positions 2 and 3.
  contents.insertItem(0, t.object("42"));
  contents.insertItem(1, t.stream("(unterminated"));
  PageTextRuns r = extract_text_runs(*t.doc, page);
  ASSERT_EQ(r.runs.size(), 1u);
  // Unreadable members keep their place in the count, so the index matches the /Contents array.
  // op_index restarts in each stream, yet the font and the 1 1 Td of the stream before still
  // apply.
  EXPECT_EQ(r.runs[0].stream_index, 3u);
  EXPECT_EQ(r.runs[0].op_index, 0u);
  EXPECT_FLOAT_EQ(r.runs[0].x, 1);
}

TEST(TextRuns, InlineImagesAndUnmappedCodesAreNotRewritable) {
  TestDoc t;
  QPDFObjectHandle f = t.font(kPlainFont);
  QPDFObjGen page = t.add_page({"BI /W 1 /H 1 /BPC 8 /CS /G ID \xFF EI BT /F1 9 Tf (a) Tj ET",
                                "BT /F1 9 Tf (b\x81) Tj ET"},
                               {{"F1", f}});
  PageTextRuns r = extract_text_runs(*t.doc, page);
  ASSERT_EQ(r.runs.size(), 2u);
  // An inline image bars rewriting even for text after it in the same stream. BI, ID, EI, BT and
  // Tf take 0 to 4, so Tj is 5.
  EXPECT_FALSE(r.runs[0].rewritable);
  EXPECT_EQ(r.runs[0].op_index, 5u);
  // 0x81 is missing from the text but counts in the width, 2 * 0.5 * 9 = 9. Rewriting from the
  // text alone would lose that glyph.
  EXPECT_EQ(r.runs[1].text, "b");
  EXPECT_FLOAT_EQ(r.runs[1].width, 9);  // the unmapped glyph still advances
  EXPECT_FALSE(r.runs[1].rewritable);
}

TEST(TextRuns, FormXObjectsGiveNoRuns) {
  TestDoc t;
  QPDFObjectHandle f = t.font(kPlainFont);
  QPDFObjGen page = t.add_page({"/X1 Do"}, {{"F1", f}});
  QPDFObjectHandle form = t.stream("BT /F1 9 Tf (in form) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] >>");
  t.doc->getObject(page).getKey("/Resources").replaceKey("/XObject",
                                                          QPDFObjectHandle::parse("<< >>"));
  t.doc->getObject(page).getKey("/Resources").getKey("/XObject").replaceKey("/X1", form);
  // F1 is in the page's resources, so the empty result comes from not following Do, not from a
  // missing font.
  EXPECT_TRUE(extract_text_runs(*t.doc, page).runs.empty());
}

TEST(TextRuns, Type0IdentityHWithToUnicode) {
  const char* font =
      "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /DW 1000 /W [1 [600 700]] >>] >>";
  // Codes are two bytes long. /W gives code 1 a width of 600 and code 2 one of 700, so the run is
  // 10 * (0.6 + 0.7) = 13 wide.
  PageTextRuns r = runs_of({"BT /F1 10 Tf 5 5 Td <00010002> Tj ET"}, font,
                           "begincodespacerange <0000> <FFFF> endcodespacerange "
                           "beginbfchar <0001> <00E9> <0002> <0041> endbfchar");
  ASSERT_EQ(r.runs.size(), 1u);
  // The literal is split so that A isn't read as another hex digit of the escape before it.
  EXPECT_EQ(r.runs[0].text, "\xC3\xA9" "A");
  EXPECT_FLOAT_EQ(r.runs[0].width, 13);
  EXPECT_TRUE(r.runs[0].rewritable);

  // Without ToUnicode these codes have no known text, so they give no run and don't count as
  // visible.
  PageTextRuns none = runs_of({"BT /F1 10 Tf <00010002> Tj ET"}, font);
  EXPECT_TRUE(none.runs.empty());
  EXPECT_EQ(none.visible_char_count, 0u);
}

TEST(TextRuns, MissingPageAndFontsGiveNothing) {
  TestDoc t;
  EXPECT_TRUE(extract_text_runs(*t.doc, QPDFObjGen(999, 0)).runs.empty());
  QPDFObjGen page = t.add_page({"BT /F1 9 Tf (a) Tj ET"});
  EXPECT_TRUE(extract_text_runs(*t.doc, page).runs.empty());
}

TEST(TextRuns, DeepQNestingIsBounded) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "q ";
  content += "BT /F1 9 Tf (a) Tj ET ";
  for (int i = 0; i < 20000; ++i) content += "Q ";
  content += "BT /F1 9 Tf (b) Tj ET";
  PageTextRuns r = runs_of({content});
  // Each text block sets its own font, so neither run depends on how many saved states were kept.
  ASSERT_EQ(r.runs.size(), 2u);
}

}  // namespace
}  // namespace lumanto::pdf::text
