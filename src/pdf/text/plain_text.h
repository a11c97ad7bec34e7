#pragma once
// Guarded plain-text extraction of a whole document.
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumanto::pdf::text {

// Form XObjects nest at most this deep, and one page runs at most this many
// of them, so that loops and fan-outs in resources end.
inline constexpr std::size_t kMaxFormDepth = 12;
inline constexpr std::size_t kMaxFormsPerPage = 4096;

// The text of one page in content order, form XObjects included: a line
// feed where the baseline moves, a space where a gap opens. Each form is
// decoded once per page, and the page's work has a page budget.
std::string page_plain_text(QPDF& doc, QPDFObjectHandle page);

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
