/*
 * Follows text runs on their way into an Excel workbook. Runs are filtered for visible text,
 * build_page_table sorts them into rows and columns by position, and text_runs_to_xlsx writes one
 * sheet per page. The layout tests work on hand-made runs and probe the distances at which rows,
 * cells and columns merge. The workbook tests read the parts of the saved zip file back and check
 * that failed exports leave no file behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pdf/text/spreadsheet.h"
#include "support/temp_home.h"
#include "support/zip_entry.h"

namespace lumanto::pdf::text {
namespace {

using testkit::zip_entry;

// Builds a visible run from its position. The defaults matter to the distances tested below:
// height 12 gives font size 10, and width 10 puts the right edge at x + 10.
TextRun run(std::string text, float x, float y, float height = 12, float width = 10) {
  TextRun r;
  r.text = std::move(text);
  r.x = x;
  r.y = y;
  r.height = height;
  r.font_size = height / 1.2f;
  r.width = width;
  return r;
}


TEST(SpreadsheetLayout, SelectionAndOrders) {
  TextRun hidden = run("oculto", 1, 1);
  hidden.visible = false;
  // Hidden runs and runs of white space are dropped. The text that stays isn't trimmed yet: that
  // happens when the table is built.
  auto kept = visible_text_runs({run("   ", 0, 0), hidden, run(" 12 ", 5, 5)});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, " 12 ");

  // The input order is mixed on purpose. PDF y grows upwards, so 700 is the upper row, and within
  // it the run at x 72 comes before the one at 300.
  PageTable t = build_page_table({run("c", 72, 650), run("b", 300, 700), run("a", 72, 700)});
  EXPECT_EQ(t, (PageTable{{"a", "b"}, {"c"}}));
  // Runs at the same position must keep their input order, which makes the joined text
  // predictable.
  PageTable same = build_page_table({run("first", 10, 10), run("second", 10, 10)});
  EXPECT_EQ(same, (PageTable{{"first second"}}));
  std::vector<float> starts = {5, std::numeric_limits<float>::quiet_NaN(), 3, 1};
  // NaN breaks the ordering that std::sort requires, so the sort must cope with it. The check is
  // that no start gets lost.
  sort_column_starts(starts);
  EXPECT_EQ(starts.size(), 4u);
}

TEST(SpreadsheetLayout, RowsColumnsAndTolerances) {
  struct Case {
    const char* name;
    std::vector<TextRun> runs;
    PageTable expected;
  };
  // Run "a" ends at 10, so "b" at 20 leaves a gap of 10 and joins, while 21 starts a column. In
  // the last position cases "x" ends at 90, which leaves "y" too close to open a column of its
  // own. At 99.5 it still reaches the start at 100 taken from the upper row, but at 98 it falls
  // into the first column and joins "x".
  const Case cases[] = {
      {"7 below joins the row", {run("a", 0, 100), run("b", 100, 93)}, {{"a", "b"}}},
      {"8 below starts a row", {run("a", 0, 100), run("b", 100, 92)}, {{"a"}, {"", "b"}}},
      {"gap 10 joins the cell", {run("a", 0, 100), run("b", 20, 100)}, {{"a b"}}},
      {"gap 11 starts a column", {run("a", 0, 100), run("b", 21, 100)}, {{"a", "b"}}},
      {"starts 5 apart merge", {run("a", 0, 100), run("b", 100, 100), run("c", 105, 50)}, {{"a", "b"}, {"", "c"}}},
      {"starts 7 apart stay", {run("a", 0, 100), run("b", 100, 100), run("c", 107, 50)},
       {{"a", "b"}, {"", "", "c"}}},
      {"half a point left of a start", {run("a", 0, 100), run("b", 100, 100), run("x", 0, 50, 12, 90), run("y", 99.5f, 50)},
       {{"a", "b"}, {"x", "y"}}},
      {"two points left of a start", {run("a", 0, 100), run("b", 100, 100), run("x", 0, 50, 12, 90), run("y", 98, 50)},
       {{"a", "b"}, {"x y"}}},
      {"texts are trimmed", {run("  a  ", 0, 100)}, {{"a"}}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_page_table(c.runs), c.expected) << c.name;
}

TEST(SpreadsheetLayout, NanPositionsDoNotBreakTheSorts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<TextRun> runs;
  // Mixes finite and NaN coordinates, with x and y affected independently. The layout is left
  // open, since the sorts just have to finish and give some rows.
  for (int i = 0; i < 200; ++i) runs.push_back(run("t" + std::to_string(i), i % 3 ? nan : i, i % 5 ? nan : i));
  PageTable t = build_page_table(runs);
  EXPECT_FALSE(t.empty());

  // A NaN column start sits among the others: a position finds the last
  // start at or before it past the NaN, an infinite one the last start.
  const float inf = std::numeric_limits<float>::infinity();
  // The column starts are 0, NaN, 50 and infinity, because S at 55 is close enough to merge with
  // 50. R and S therefore land in the third column and T in the fourth, while Q, whose own
  // position is NaN, goes to the first.
  PageTable mixed = build_page_table(
      {run("P", 0, 100), run("Q", nan, 50), run("R", 50, 0), run("S", 55, -50), run("T", inf, -100)});
  EXPECT_EQ(mixed, (PageTable{{"P"}, {"Q"}, {"", "", "R"}, {"", "", "S"}, {"", "", "", "T"}}));
}

TEST(SpreadsheetWorkbook, OneSheetPerPageReadBack) {
  testkit::TempDir dir;
  const auto out = dir.path() / "tabla.xlsx";
  PageTextRuns empty, page2;
  page2.runs = {run("Nombre", 72, 700), run("Edad", 300, 700), run("Ana", 72, 680), run("41", 300, 680)};
  // The pages without runs still get their sheets, so sheet numbers match page numbers. An export
  // fails for lack of text only when no page has some.
  ASSERT_TRUE(text_runs_to_xlsx({empty, page2, empty}, out));
  const std::string workbook = zip_entry(out, "xl/workbook.xml");
  EXPECT_NE(workbook.find("name=\"P\xC3\xA1gina 1\""), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("name=\"P\xC3\xA1gina 3\""), std::string::npos);
  const std::string strings = zip_entry(out, "xl/sharedStrings.xml");
  // Cell texts are kept in the shared strings part and the sheets refer to them by index, so the
  // words are looked for here.
  for (const char* s : {"Nombre", "Edad", "Ana", "41"}) EXPECT_NE(strings.find(s), std::string::npos) << s;
  const std::string sheet2 = zip_entry(out, "xl/worksheets/sheet2.xml");
  EXPECT_NE(sheet2.find("r=\"B2\" t=\"s\""), std::string::npos) << sheet2;  // 41 is text in column B, row 2
  EXPECT_NE(sheet2.find("<col "), std::string::npos);                       // fitted columns
  EXPECT_EQ(zip_entry(out, "xl/worksheets/sheet1.xml").find("<c "), std::string::npos);
  // A leftover name with this mark would mean that the temporary file wasn't renamed or removed
  // after the save.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".lm-tmp-"), std::string::npos);
}

TEST(SpreadsheetWorkbook, Errors) {
  testkit::TempDir dir;
  auto none = text_runs_to_xlsx({}, dir.path() / "a.xlsx");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "PDF: El PDF no tiene páginas");

  TextRun hidden = run("oculto", 72, 700);
  hidden.visible = false;
  PageTextRuns invisible;
  invisible.runs = {hidden};
  // A page whose runs are all hidden counts as having no text, so the export is refused before a
  // file appears.
  auto scanned = text_runs_to_xlsx({invisible}, dir.path() / "b.xlsx");
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().display(),
            "PDF: El PDF no tiene texto seleccionable, así que no hay datos que pasar a Excel. Suele ocurrir con "
            "documentos escaneados.");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "b.xlsx"));

  PageTextRuns text;
  text.runs = {run("a", 1, 1)};
  // The directory "no" doesn't exist, so the table is fine and it is the saving that fails, with
  // its own message.
  auto missing = text_runs_to_xlsx({text}, dir.path() / "no" / "c.xlsx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display().rfind("No se pudo guardar el Excel: ", 0), 0u) << missing.error().display();

  PageTextRuns huge;
  // Excel allows 32,767 characters in a cell, so 40,000 make the writing of the sheet fail.
  huge.runs = {run(std::string(40000, 'x'), 1, 1)};
  auto refused = text_runs_to_xlsx({huge}, dir.path() / "d.xlsx");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display().rfind("No se pudo escribir la hoja: ", 0), 0u) << refused.error().display();
  // A failure midway must not leave a partial workbook under the target name.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "d.xlsx"));
}

}  // namespace
}  // namespace lumanto::pdf::text
