#pragma once
// "compare-pdf": a short plain-text report on the text of two PDFs.
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

// The report for two texts (none: the file could not be read). An unreadable
// file is never reported as equal to anything.
std::string comparison_report(const std::string& path_a, const std::optional<std::string>& text_a,
                              const std::string& path_b, const std::optional<std::string>& text_b);

// The output itself when its extension is txt (any case), else with txt.
std::filesystem::path comparison_report_path(const std::filesystem::path& output);

// Writes the report and answers where. Fails when neither input can be read.
core::Result<std::filesystem::path> compare_pdfs(const std::filesystem::path& path_a,
                                                 const std::filesystem::path& path_b,
                                                 const std::filesystem::path& output, const ToolContext& ctx = {});

}  // namespace lumanto::pdf
