#pragma once
// Spreadsheet layout of text runs: the visible runs of a page in reading
// order, grouped into rows and columns, and the workbook written from them.
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "pdf/text/text_runs.h"

namespace lumanto::pdf::text {

// Visible runs whose text is not blank, copied, in their given order.
std::vector<TextRun> visible_text_runs(const std::vector<TextRun>& runs);
// True when `a` comes before `b`: higher y first, then smaller x; NaN
// comparisons count as equal.
bool compare_reading_order(const TextRun& a, const TextRun& b);
// True when `a` comes before `b` in a row: smaller x first.
bool compare_row_order(const TextRun& a, const TextRun& b);
// Sorted column starts (stable; a NaN does not move past its neighbours).
void sort_column_starts(std::vector<float>& starts);

// One page as rows of cell texts; trailing empty cells are removed.
using PageTable = std::vector<std::vector<std::string>>;
PageTable build_page_table(const std::vector<TextRun>& runs);

// One worksheet per page ("Página N"), every cell as text, columns fitted to
// their content; saved through a temporary file beside the output. Fails
// when no page has any text, or when the writer refuses a cell or the save.
core::Result<void> write_page_tables_xlsx(const std::vector<PageTable>& pages, const std::filesystem::path& output);

// The whole conversion from the runs of each page.
core::Result<void> text_runs_to_xlsx(const std::vector<PageTextRuns>& pages, const std::filesystem::path& output);

}  // namespace lumanto::pdf::text
