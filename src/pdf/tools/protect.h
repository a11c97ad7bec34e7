#pragma once
// Password protection and unlocking (in process, so that no password ever
// appears on a command line) and PDF/A through Ghostscript.
#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

core::Result<void> protect_pdf(const std::filesystem::path& input, std::string_view password,
                               const std::filesystem::path& output);
core::Result<void> unlock_pdf(const std::filesystem::path& input, std::string_view password,
                              const std::filesystem::path& output, const ToolContext& ctx = {});
core::Result<void> convert_to_pdfa(const std::filesystem::path& input, const std::filesystem::path& output,
                                   const ToolContext& ctx = {});

}  // namespace lumanto::pdf
