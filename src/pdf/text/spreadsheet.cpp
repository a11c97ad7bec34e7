#include "pdf/text/spreadsheet.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <unistd.h>

#include "core/temp_journal.h"
#include "core/text.h"
#include "core/uuid.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::text {

namespace {

// A stable merge sort that only ever calls `before(a, b)`, so that an
// inconsistent comparison (NaN positions) can't lead it out of bounds.
template <class T, class Less>
void stable_sort_by(std::vector<T>& items, Less before) {
  std::vector<T> buffer(items.size());
  for (std::size_t width = 1; width < items.size(); width *= 2) {
    for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, items.size());
      const std::size_t hi = std::min(lo + 2 * width, items.size());
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = before(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
      while (i < mid) buffer[k++] = std::move(items[i++]);
      while (j < hi) buffer[k++] = std::move(items[j++]);
    }
    std::swap(items, buffer);
  }
}

float tolerance(const TextRun& run, float factor) {
  float inner = std::fmax(run.height, run.font_size);  // fmax ignores one NaN
  if (std::isnan(inner)) inner = 1.0f;
  return factor * std::max(1.0f, inner);
}

std::size_t display_width(const std::string& text) {
  std::size_t n = 0;
  for (char32_t c : core::decode_utf8_lossy(text)) n += (c >= 0x1100 && (c <= 0x115F || (c >= 0x2E80 && c <= 0xFFDC))) ? 2 : 1;
  return n;
}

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

bool compare_reading_order(const TextRun& a, const TextRun& b) {
  if (a.y > b.y) return true;
  if (a.y < b.y) return false;
  return a.x < b.x;  // equal or incomparable y
}

bool compare_row_order(const TextRun& a, const TextRun& b) { return a.x < b.x; }

void sort_column_starts(std::vector<float>& starts) {
  stable_sort_by(starts, [](float a, float b) { return a < b; });
}

PageTable build_page_table(const std::vector<TextRun>& all_runs) {
  std::vector<TextRun> runs = visible_text_runs(all_runs);
  stable_sort_by(runs, compare_reading_order);

  std::vector<std::vector<TextRun>> rows;
  for (auto& run : runs) {
    if (!rows.empty()) {
      const float diff = std::fabs(rows.back().front().y - run.y);
      if (diff <= tolerance(run, 0.6f)) {
        rows.back().push_back(std::move(run));
        continue;
      }
    }
    rows.push_back({std::move(run)});
  }
  for (auto& row : rows) stable_sort_by(row, compare_row_order);

  std::vector<float> candidates;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i == 0) {
        candidates.push_back(row[i].x);
        continue;
      }
      const float gap = row[i].x - (row[i - 1].x + row[i - 1].width);
      if (gap > tolerance(row[i], 0.9f)) candidates.push_back(row[i].x);
    }
  }
  sort_column_starts(candidates);
  std::vector<float> columns;
  for (float c : candidates) {
    if (columns.empty()) {
      columns.push_back(c);
      continue;
    }
    const float distance = c - columns.back();
    if (std::isnan(distance) || distance > 6.0f) columns.push_back(c);
  }

  PageTable table;
  for (const auto& row : rows) {
    std::vector<std::string> cells(columns.size());
    for (const auto& run : row) {
      std::size_t column = 0;
      for (std::size_t k = 0; k < columns.size(); ++k)
        if (columns[k] <= run.x + 1.0f) column = k;
      if (cells.empty()) cells.resize(1);
      std::string& cell = cells[column];
      if (!cell.empty()) cell += ' ';
      cell += trim_white_space(run.text);
    }
    for (auto& cell : cells) cell = std::string(trim_white_space(cell));
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    table.push_back(std::move(cells));
  }
  return table;
}

core::Result<void> write_page_tables_xlsx(const std::vector<PageTable>& pages, const std::filesystem::path& output) {
  auto made = core::create_temp_sibling(output);
  if (!made) return core::fail(core::AppError::msg("No se pudo guardar el Excel: " + made.error().text()));
  ::close(made->fd);
  const std::filesystem::path temp = made->path;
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
  lxw_error err = workbook_close(wb.release());
  std::error_code ec;
  if (err != LXW_NO_ERROR) {
    core::discard_temp(temp);
    return core::fail(core::AppError::msg(std::string("No se pudo guardar el Excel: ") + lxw_strerror(err)));
  }
  std::filesystem::rename(temp, output, ec);
  if (ec) {
    core::discard_temp(temp);
    return core::fail(core::AppError::msg("No se pudo guardar el Excel: " + ec.message()));
  }
  core::forget_temp(temp);
  return {};
}

core::Result<void> text_runs_to_xlsx(const std::vector<PageTextRuns>& pages, const std::filesystem::path& output) {
  if (pages.empty()) return core::fail(core::AppError::pdf("El PDF no tiene páginas"));
  std::vector<PageTable> tables;
  tables.reserve(pages.size());
  for (const auto& page : pages) tables.push_back(build_page_table(page.runs));
  return write_page_tables_xlsx(tables, output);
}

}  // namespace lumanto::pdf::text
