/*
 * Joins the pages of several PDFs into one new document. The inputs are checked and loaded before
 * the target is created; each source then gets a PageCopier of its own, and the copies gather in
 * one list from which the page tree is built. Saving comes last, so a bad input stops the merge
 * before a PDF is written.
 */
#include "pdf/tools/merge.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "pdf/document.h"
#include "pdf/page_copy.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

core::Result<void> merge_pdfs(const std::vector<fs::path>& inputs, const fs::path& output) {
  if (inputs.size() < 2) return core::fail(core::AppError::validation("Se requieren al menos 2 archivos PDF"));
  for (const auto& in : inputs)
    if (auto ok = core::validate_pdf_path(in); !ok) return ok;
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;
  std::error_code ec;
  if (fs::is_directory(output, ec))
    return core::fail(core::AppError::validation("La ruta de salida es un directorio"));
  // The sources stay open until after the save, as qpdf may read stream data copied from another
  // document as late as the write.
  std::vector<PdfDocument> sources;
  sources.reserve(inputs.size());
  for (const auto& in : inputs) {
    auto doc = load_pdf_document(in);
    if (!doc) return core::fail(doc.error());
    sources.push_back(std::move(*doc));
  }
  PdfDocument target = new_pdf_document();
  std::vector<QPDFObjectHandle> merged;
  try {
    for (auto& source : sources) {
      auto pages = list_pdf_pages(source);
      std::set<QPDFObjGen> output_pages;
      // Only indirect pages have an object number to be known by.
      for (const auto& p : pages)
        if (p.object.isIndirect()) output_pages.insert(p.object.getObjGen());
      PageCopier copier(target, source, pages, output_pages);
      for (const auto& p : pages) {
        auto copied = copier.copy_page(p.object);
        if (!copied) return core::fail(copied.error());
        merged.push_back(*copied);
      }
    }
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf("página inválida: " + unreadable_pdf_reason(e, "merge")));
  }
  if (merged.empty()) return core::fail(core::AppError::pdf("No se encontraron páginas para unir"));
  build_page_tree(target, merged);
  return save_pdf_document(target, output, "No se pudo guardar el PDF: ");
}

}  // namespace lumanto::pdf
