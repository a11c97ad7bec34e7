/*
 * Turns the positioned text runs of PDF pages into tables and saves them as an xlsx workbook
 * through libxlsxwriter. Each page is laid out alone: blank and hidden runs drop out, the rest are
 * sorted from top to bottom, cut into rows by y and placed in columns whose starts are gathered
 * from the whole page. The workbook is built in a temporary file that replaces the output only
 * after it has closed without error.
 */
#include "pdf/text/spreadsheet.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include <unistd.h>

#include "core/atomic_file.h"
#include "core/temp_journal.h"
#include "core/text.h"
#include "core/uuid.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::text {

namespace {

// A stable merge sort that only ever calls `before(a, b)`, so that an
// inconsistent comparison (NaN positions) can't lead it out of bounds.
template <class T, class Less>
void stable_sort_by(std::span<T> items, Less before) {
  // Bottom-up merging: each pass joins neighbouring sorted blocks of `width` items, so 5 items
  // take passes of width 1, 2 and 4.
  std::vector<T> scratch(items.size());
  std::span<T> from = items, to = scratch;
  for (std::size_t width = 1; width < items.size(); width *= 2) {
    for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, items.size());
      const std::size_t hi = std::min(lo + 2 * width, items.size());
      // The right item is taken only when strictly before the left one, which keeps equal items in
      // their given order.
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = before(from[j], from[i]) ? std::move(from[j++]) : std::move(from[i++]);
      while (i < mid) to[k++] = std::move(from[i++]);
      while (j < hi) to[k++] = std::move(from[j++]);
    }
    std::swap(from, to);
  }
  // After an odd number of passes the sorted items sit in the scratch buffer.
  if (from.data() != items.data()) std::move(from.begin(), from.end(), items.begin());
}

// The column of each position: the last column start at or before it, as a
// scan of the starts would find it, by binary search over the running
// minimum from the right (the starts are sorted, NaN aside).
class ColumnFinder {
 public:
  // tail_min_[k] is the smallest start from k to the end. It never decreases with k, even when a
  // NaN left the starts out of order, and the binary search relies on that.
  explicit ColumnFinder(const std::vector<float>& starts) : tail_min_(starts.size()) {
    float low = kNever;
    for (std::size_t k = starts.size(); k-- > 0;) {
      if (!std::isnan(starts[k])) {
        low = std::min(low, starts[k]);
        if (!last_number_) last_number_ = k;
      }
      tail_min_[k] = low;
    }
  }
  // With starts 10, 50 and 120, position 51 stops at 120 and gives column 1. A position left of
  // every start, or NaN, gives column 0.
  std::size_t column_of(float position) const {
    if (std::isnan(position)) return 0;
    // At +inf the search would also match trailing NaN starts, so the last real start is returned
    // directly.
    if (position == kNever) return last_number_.value_or(0);
    auto past = std::upper_bound(tail_min_.begin(), tail_min_.end(), position);
    return past == tail_min_.begin() ? 0 : static_cast<std::size_t>(past - tail_min_.begin()) - 1;
  }

 private:
  static constexpr float kNever = std::numeric_limits<float>::infinity();
  std::vector<float> tail_min_;  // NaN starts never match: they count as +inf
  std::optional<std::size_t> last_number_;
};

// Scales with the text size but never from less than 1 unit: height 10, font size 12 and factor
// 0.6 give 7.2.
float tolerance(const TextRun& run, float factor) {
  float inner = std::fmax(run.height, run.font_size);  // fmax ignores one NaN
  if (std::isnan(inner)) inner = 1.0f;
  return factor * std::max(1.0f, inner);
}

// Counts characters, not bytes, with 2 for those in the wide ranges: "日本" gives 4, "año" gives 3.
std::size_t display_width(const std::string& text) {
  std::size_t n = 0;
  for (char32_t c : core::decode_utf8_lossy(text)) n += (c >= 0x1100 && (c <= 0x115F || (c >= 0x2E80 && c <= 0xFFDC))) ? 2 : 1;
  return n;
}

// workbook_close writes the file as well as freeing the workbook, so resetting the pointer on an
// error path still touches the temporary file.
struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const {
    if (wb) workbook_close(wb);
  }
};

}  // namespace

std::vector<TextRun> visible_text_runs(const std::vector<TextRun>& runs) {
  std::vector<TextRun> out;
  for (const auto& run : runs)
    if (run.visible && !trim_white_space(run.text).empty()) out.push_back(run);
  return out;
}

// y is compared exactly, so a run at y 700, x 300 comes before one at y 699.8, x 50; the later
// sort of each row by x puts them right. With NaN this is no strict weak ordering, which std::sort
// would require.
bool compare_reading_order(const TextRun& a, const TextRun& b) {
  if (a.y > b.y) return true;
  if (a.y < b.y) return false;
  return a.x < b.x;  // equal or incomparable y
}

bool compare_row_order(const TextRun& a, const TextRun& b) { return a.x < b.x; }

void sort_column_starts(std::vector<float>& starts) {
  stable_sort_by(std::span(starts), [](float a, float b) { return a < b; });
}

// Rows must be final before column starts are collected, and all starts known before any text is
// placed. The pointers refer into all_runs. A page without usable runs gives an empty table.
PageTable build_page_table(const std::vector<TextRun>& all_runs) {
  // The runs are sorted and grouped through pointers: a page of many runs
  // would otherwise copy and move every run's strings several times over.
  std::vector<const TextRun*> runs;
  for (const auto& run : all_runs)
    if (run.visible && !trim_white_space(run.text).empty()) runs.push_back(&run);
  stable_sort_by(std::span(runs), [](const TextRun* a, const TextRun* b) { return compare_reading_order(*a, *b); });

  // Rows are consecutive runs in reading order: [start, end) of `runs`.
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!rows.empty()) {
      // Compared with the row's first run, not the previous one, so slowly drifting baselines
      // can't chain into one row. Rows are sorted by x only after this loop, as that changes which
      // run is first. A NaN difference opens a new row.
      const float diff = std::fabs(runs[rows.back().first]->y - runs[i]->y);
      if (diff <= tolerance(*runs[i], 0.6f)) {
        rows.back().second = i + 1;
        continue;
      }
    }
    rows.emplace_back(i, i + 1);
  }
  for (const auto& [start, end] : rows)
    stable_sort_by(std::span(runs).subspan(start, end - start),
                   [](const TextRun* a, const TextRun* b) { return compare_row_order(*a, *b); });

  std::vector<float> candidates;
  for (const auto& [start, end] : rows) {
    for (std::size_t i = start; i < end; ++i) {
      if (i == start) {
        candidates.push_back(runs[i]->x);
        continue;
      }
      // Space since the end of the previous run: at size 10, more than 9 units marks a possible
      // column start, and less counts as a gap between words.
      const float gap = runs[i]->x - (runs[i - 1]->x + runs[i - 1]->width);
      if (gap > tolerance(*runs[i], 0.9f)) candidates.push_back(runs[i]->x);
    }
  }
  sort_column_starts(candidates);
  std::vector<float> columns;
  for (float c : candidates) {
    if (columns.empty()) {
      columns.push_back(c);
      continue;
    }
    // Measured from the last kept start, not the last candidate: of 50, 53 and 57, 53 merges into
    // 50 and 57 opens a column, being 7 away.
    const float distance = c - columns.back();
    if (std::isnan(distance) || distance > 6.0f) columns.push_back(c);
  }

  const ColumnFinder finder(columns);
  PageTable table;
  std::vector<std::size_t> placed;
  for (const auto& [start, end] : rows) {
    // Cells past the row's last text would be removed as trailing empties:
    // the row holds only as many as it fills.
    placed.clear();
    std::size_t width = 1;
    for (std::size_t i = start; i < end; ++i) {
      // The added unit lets a run that begins up to 1 unit left of a column start still land in
      // that column.
      placed.push_back(finder.column_of(runs[i]->x + 1.0f));
      width = std::max(width, placed.back() + 1);
    }
    std::vector<std::string> cells(width);
    for (std::size_t i = start; i < end; ++i) {
      std::string& cell = cells[placed[i - start]];
      if (!cell.empty()) cell += ' ';
      cell += trim_white_space(runs[i]->text);
    }
    for (auto& cell : cells) cell = std::string(trim_white_space(cell));
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    table.push_back(std::move(cells));
  }
  return table;
}

core::Result<void> write_page_tables_xlsx(const std::vector<PageTable>& pages, const std::filesystem::path& output) {
  auto made = core::scratch_file();
  if (!made) return core::fail(core::AppError::msg("No se pudo guardar el Excel: " + made.error().text()));
  const std::filesystem::path temp = *made;
  std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new(temp.c_str()));
  if (!wb) {
    core::discard_temp(temp);
    return core::fail(core::AppError::msg("No se pudo guardar el Excel: Memory error, failed to allocate memory."));
  }
  bool any_cell = false;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::string name = "Página " + std::to_string(p + 1);
    lxw_worksheet* sheet = workbook_add_worksheet(wb.get(), name.c_str());
    if (!sheet) sheet = workbook_add_worksheet(wb.get(), nullptr);
    if (!sheet) {
      // Closing comes before discarding, or workbook_close would write the file after it was
      // discarded.
      wb.reset();
      core::discard_temp(temp);
      return core::fail(core::AppError::msg("No se pudo escribir la hoja: Memory error, failed to allocate memory."));
    }
    std::vector<std::size_t> widths;
    const PageTable& table = pages[p];
    for (std::size_t r = 0; r < table.size(); ++r) {
      for (std::size_t c = 0; c < table[r].size(); ++c) {
        const std::string& text = table[r][c];
        if (text.empty()) continue;
        // Tested before the casts: lxw_col_t has 16 bits, so column 65536 would wrap to 0.
        lxw_error err = r >= LXW_ROW_MAX || c >= LXW_COL_MAX
                            ? LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE
                            : worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                                     text.c_str(), nullptr);
        if (err != LXW_NO_ERROR) {
          wb.reset();
          std::error_code ec;
          core::discard_temp(temp);
          return core::fail(core::AppError::msg(std::string("No se pudo escribir la hoja: ") + lxw_strerror(err)));
        }
        any_cell = true;
        if (widths.size() <= c) widths.resize(c + 1, 0);
        widths[c] = std::max(widths[c], display_width(text));
      }
    }
    // Our own fit: about one character unit per character, plus a margin.
    for (std::size_t c = 0; c < widths.size(); ++c) {
      if (widths[c] == 0) continue;
      // Kept between Excel's default width of 8.43 and its maximum of 255: 20 characters give 23,
      // 5 give 6.5 and so 8.43, 300 give 331 and so 255.
      const double width = std::min(255.0, std::max(8.43, widths[c] * 1.1 + 1.0));
      worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
    }
  }
  if (!any_cell) {
    // Nothing to write: the workbook is dropped without creating a file.
    lxw_workbook* raw = wb.release();
    lxw_workbook_free(raw);
    core::discard_temp(temp);
    return core::fail(core::AppError::pdf(
        "El PDF no tiene texto seleccionable, así que no hay datos que pasar a Excel. Suele ocurrir con documentos "
        "escaneados."));
  }
  // Released first because workbook_close frees the workbook even when it fails, and the deleter
  // would free it again.
  lxw_error err = workbook_close(wb.release());
  std::error_code ec;
  if (err != LXW_NO_ERROR) {
    core::discard_temp(temp);
    return core::fail(core::AppError::msg(std::string("No se pudo guardar el Excel: ") + lxw_strerror(err)));
  }
  if (auto placed = core::replace_file(temp, output); !placed)
    return core::fail(core::AppError::msg("No se pudo guardar el Excel: " + placed.error().text()));
  return {};
}

// Pages without text stay as empty tables, so sheet numbers match page numbers.
core::Result<void> text_runs_to_xlsx(const std::vector<PageTextRuns>& pages, const std::filesystem::path& output) {
  if (pages.empty()) return core::fail(core::AppError::pdf("El PDF no tiene páginas"));
  std::vector<PageTable> tables;
  tables.reserve(pages.size());
  for (const auto& page : pages) tables.push_back(build_page_table(page.runs));
  return write_page_tables_xlsx(tables, output);
}

}  // namespace lumanto::pdf::text
