#pragma once
// Ghostscript runs: path arguments, the output-file argument, the check of
// what it wrote, and compress-pdf.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "pdf/external.h"

namespace lumanto::pdf {

// The absolute path as Ghostscript gets it.
std::string gs_path_arg(const std::filesystem::path& path);
// "-sOutputFile=" and the absolute path with every "%" doubled, so that a
// name is never read as a page template.
std::string gs_output_file_arg(const std::filesystem::path& path);
// The same for a folder and file-name prefix followed by our own template
// ("-%03d.jpg"), which is kept as it is.
std::string gs_output_pattern_arg(const std::filesystem::path& folder, std::string_view prefix,
                                  std::string_view pattern);

// Runs Ghostscript with "-dSAFER -dBATCH -dNOPAUSE" and then `args`; answers
// its exit code. Not started: Message "Ghostscript: " and the system's text.
core::Result<int> run_ghostscript(const std::filesystem::path& gs, const std::vector<std::string>& args,
                                  const ToolContext& ctx);

// A written PDF that opens (with the password, if any) and has at least one
// page; answers its page count.
core::Result<std::size_t> check_pdf_output(const std::filesystem::path& path, const std::string& password = {});

core::Result<void> compress_pdf(const std::filesystem::path& input, const std::filesystem::path& output,
                                const ToolContext& ctx = {});

}  // namespace lumanto::pdf
