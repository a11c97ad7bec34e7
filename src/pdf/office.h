#pragma once
// Office documents and web pages to PDF through LibreOffice, run headless
// with a profile of its own so that conversions never meet each other (or a
// LibreOffice the user has open).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

struct LibreOfficeConversion {
  std::string convert_to;               // "pdf", "docx", "pptx"
  std::optional<std::string> infilter;  // import filter
};

// ".lm-lo-<uuid>" beside the output, created.
core::Result<std::filesystem::path> libreoffice_temp_dir(const std::filesystem::path& output);

core::Result<std::filesystem::path> run_libreoffice_convert(const std::filesystem::path& soffice,
                                                            const std::filesystem::path& input,
                                                            const std::filesystem::path& folder,
                                                            const LibreOfficeConversion& conversion,
                                                            const ToolContext& ctx = {});

// The first two meaningful lines of a run's output, for error messages.
std::string libreoffice_error_detail(std::string_view stdout_text, std::string_view stderr_text);

// `infilter` names the import filter where LibreOffice's own choice is wrong
// (its web import of HTML drops the first paragraph; "HTML (StarWriter)" doesn't).
core::Result<void> convert_office_to_pdf(const std::filesystem::path& input, const std::filesystem::path& output,
                                         const ToolContext& ctx = {},
                                         const std::optional<std::string>& infilter = std::nullopt);

}  // namespace lumanto::pdf
