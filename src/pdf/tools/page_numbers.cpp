/*
 * Loads a PDF, stamps a counter on its pages in order and saves it, stopping unsaved at the first
 * page that can't be stamped.
 */
#include "pdf/tools/page_numbers.h"

#include <fmt/format.h>

#include "pdf/document.h"
#include "pdf/text/stamping.h"

namespace lumanto::pdf {

core::Result<void> number_pdf_pages(const std::filesystem::path& input, const std::filesystem::path& output) {
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  const auto pages = list_pdf_pages(*doc);
  std::size_t n = 0;
  for (const PdfPage& page : pages) {
    // The counter rises before it is printed, so the first of 12 pages reads "1 / 12".
    const std::string label = fmt::format("{} / {}", ++n, pages.size());
    auto stamped = text::stamp_text_on_page(doc->qpdf(), page.object.getObjGen(), label, 280, 24, 10);
    if (!stamped) return stamped;
  }
  return save_pdf_document(*doc, output);
}

}  // namespace lumanto::pdf
