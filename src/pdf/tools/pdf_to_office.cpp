/*
 * Converts a PDF to an office document through LibreOffice. The program, the format and the
 * password are checked before any conversion starts. LibreOffice then writes into a scratch
 * folder, and its file is copied to the output only if the run succeeded.
 */
#include "pdf/tools/pdf_to_office.h"

#include <optional>
#include <system_error>

#include "core/temp_journal.h"
#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "pdf/ghostscript.h"
#include "pdf/office.h"
#include "pdf/page_selection.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
// Pairs the output format with the import filter, which decides whether the PDF opens as a text
// document or as slides.
std::optional<LibreOfficeConversion> conversion_for(const std::string& target) {
  if (target == "docx") return LibreOfficeConversion{"docx", "writer_pdf_import"};
  if (target == "pptx") return LibreOfficeConversion{"pptx", "impress_pdf_import"};
  return std::nullopt;
}
}  // namespace

core::Result<void> convert_pdf_to_office(const fs::path& input, const fs::path& output, std::string_view target,
                                         const ToolContext& ctx) {
  auto soffice = resolve_component(Program::Libreoffice);
  if (!soffice) return core::fail(soffice.error());
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;
  // conversion_for compares exact lower-case names, so " DOCX " has to become "docx" first.
  const std::string format = core::ascii_lower(trim_space(target));
  auto conversion = conversion_for(format);
  if (!conversion) return core::fail(core::AppError::msg("Formato de conversión no soportado: " + format));
  // LibreOffice turns a PDF it can't decrypt into an empty document and reports success.
  // Only a password refusal stops here: a file the library can't read may still convert.
  if (auto pages = input_page_count(input, nullptr, ctx); !pages && pages.error().kind() == core::AppError::Kind::Validation)
    return core::fail(pages.error());
  auto scratch = libreoffice_temp_dir(output);
  if (!scratch) return core::fail(scratch.error());
  auto produced = run_libreoffice_convert(*soffice, input, *scratch, *conversion, ctx);
  // The outcome is held, not returned at once, so that the scratch folder is discarded after a
  // failed conversion or copy as well.
  core::Result<void> result =
      produced ? core::copy_file_into_place(*produced, output) : core::Result<void>(core::fail(produced.error()));
  core::discard_temp(*scratch);
  return result;
}

}  // namespace lumanto::pdf
