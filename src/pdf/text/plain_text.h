#pragma once
// Guarded plain-text extraction of a whole document.
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumanto::pdf::text {

// Form XObjects nest at most this deep, and one page runs at most this many
// of them, so that loops and fan-outs in resources end.
inline constexpr std::size_t kMaxFormDepth = 12;
inline constexpr std::size_t kMaxFormsPerPage = 4096;

// The text of one page in content order, form XObjects included: a line
// feed where the baseline moves, a space where a gap opens.
std::string page_plain_text(QPDF& doc, QPDFObjectHandle page);

// The text of every page, pages joined by a form feed. An error of the
// document (not a PDF, a password it needs) is "No se pudo extraer texto: …";
// a failure inside the reader is caught, logged and reported as a damaged
// structure.
core::Result<std::string> safe_extract_text(std::string_view pdf_bytes);
core::Result<std::string> extract_pdf_text_file(const std::filesystem::path& path);

// The longest beginning of at most 4000 bytes that ends on a character boundary.
std::string truncate_text_bytes(std::string_view text);

}  // namespace lumanto::pdf::text
