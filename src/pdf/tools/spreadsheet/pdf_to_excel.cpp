#include "pdf/tools/spreadsheet/pdf_to_excel.h"

#include <vector>

#include "pdf/document.h"
#include "pdf/text/spreadsheet.h"
#include "pdf/text/text_runs.h"

namespace lumanto::pdf {

core::Result<void> pdf_to_excel(const std::filesystem::path& input, const std::filesystem::path& output) {
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  const auto pages = list_pdf_pages(*doc);
  if (pages.empty()) return core::fail(core::AppError::pdf("El PDF no tiene páginas"));
  text::FontCache fonts;
  std::vector<text::PageTextRuns> runs;
  runs.reserve(pages.size());
  for (const PdfPage& page : pages) runs.push_back(text::extract_text_runs(doc->qpdf(), page.object.getObjGen(), &fonts));
  return text::text_runs_to_xlsx(runs, output);
}

}  // namespace lumanto::pdf
