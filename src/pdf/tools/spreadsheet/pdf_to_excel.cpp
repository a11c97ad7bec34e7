/*
 * Collects the text runs of the pages in order and hands them to the worksheet writer in one call
 * at the end, so a cancelled or failed run returns before that writer starts. One font cache and
 * one work budget serve the whole document.
 */
#include "pdf/tools/spreadsheet/pdf_to_excel.h"

#include <vector>

#include "pdf/document.h"
#include "pdf/text/spreadsheet.h"
#include "pdf/text/plain_text.h"
#include "pdf/text/text_runs.h"

namespace lumanto::pdf {

core::Result<void> pdf_to_excel(const std::filesystem::path& input, const std::filesystem::path& output,
                                const ToolContext& ctx) {
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  const auto pages = list_pdf_pages(*doc);
  if (pages.empty()) return core::fail(core::AppError::pdf("El PDF no tiene páginas"));
  text::FontCache fonts;
  std::vector<text::PageTextRuns> runs;
  runs.reserve(pages.size());
  text::WorkBudget budget = text::WorkBudget::document();
  for (const PdfPage& page : pages) {
    if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
    runs.push_back(text::extract_text_runs(doc->qpdf(), page.object.getObjGen(), &fonts, &budget));
    // An exhausted budget fails the run instead of answering a workbook built from part of the
    // text.
    if (budget.exhausted) return core::fail(core::AppError::pdf(text::kTooMuchWorkText));
  }
  return text::text_runs_to_xlsx(runs, output);
}

}  // namespace lumanto::pdf
