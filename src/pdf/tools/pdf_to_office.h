#pragma once
// "pdf-to-word" and "pdf-to-powerpoint": LibreOffice imports the PDF into its
// word processor or presentation program and writes DOCX or PPTX.
#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

// target: "docx" or "pptx" (blanks around it and capitals are accepted).
core::Result<void> convert_pdf_to_office(const std::filesystem::path& input, const std::filesystem::path& output,
                                         std::string_view target, const ToolContext& ctx = {});

}  // namespace lumanto::pdf
