/*
 * Stamps one label on each page of a PDF and saves the result to the output path, stopping at the
 * first page that fails.
 */
#include "pdf/tools/annotate/sign.h"

#include "pdf/document.h"
#include "pdf/page_selection.h"
#include "pdf/text/stamping.h"

namespace lumanto::pdf {

std::string signature_label(std::string_view text) {
  std::string_view trimmed = trim_space(text);
  if (trimmed.empty()) return "Firmado con Lumanto";
  return "Firmado: " + std::string(trimmed);
}

core::Result<void> sign_pdf(const std::filesystem::path& input, std::string_view text,
                            const std::filesystem::path& output) {
  const std::string label = signature_label(text);
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  for (const PdfPage& page : list_pdf_pages(*doc)) {
    auto stamped = text::stamp_text_on_page(doc->qpdf(), page.object.getObjGen(), label, 72, 48, 12);
    // The output path has not been touched yet, so a failed page leaves no partly signed file
    // there.
    if (!stamped) return stamped;
  }
  return save_pdf_document(*doc, output);
}

}  // namespace lumanto::pdf
