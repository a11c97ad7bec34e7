#pragma once
// Guarded plain-text extraction of a whole document.
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "pdf/text/text_runs.h"

namespace lumanto::pdf::text {

// Form XObjects nest at most this deep, and one page runs at most this many
// of them, so that loops and fan-outs in resources end.
inline constexpr std::size_t kMaxFormDepth = 12;
inline constexpr std::size_t kMaxFormsPerPage = 4096;
// What the parsed forms of one document may hold; a form past it is parsed
// again at each draw.
inline constexpr std::size_t kMaxParsedFormBytes = std::size_t{64} << 20;

// The text of one page in content order, form XObjects included: a line
// feed where the baseline moves, a space where a gap opens. Each form is
// decoded and parsed once per page (once per document when the whole
// document is read), and the page's work has a page budget (charged to the
// document budget when one is given).
std::string page_plain_text(QPDF& doc, QPDFObjectHandle page, WorkBudget* document = nullptr);

// The text of every page, pages joined by a form feed. An error of the
// document (not a PDF, a password it needs) is "No se pudo extraer texto: …";
// a failure inside the reader is caught, logged and reported as a damaged
// structure.
// Between pages `cancelled` is asked (true ends with Cancelled), and a
// document that uses up the document work budget fails with kTooMuchWorkText.
inline constexpr const char* kTooMuchWorkText =
    "Lectura de texto: el PDF pide demasiado trabajo para leerlo (contenido desmesurado); se detuvo la lectura";
core::Result<std::string> safe_extract_text(std::string_view pdf_bytes, const std::function<bool()>& cancelled = {});
core::Result<std::string> extract_pdf_text_file(const std::filesystem::path& path,
                                                const std::function<bool()>& cancelled = {});

// The longest beginning of at most 4000 bytes that ends on a character boundary.
std::string truncate_text_bytes(std::string_view text);

}  // namespace lumanto::pdf::text
