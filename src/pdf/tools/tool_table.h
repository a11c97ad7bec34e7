#pragma once
// The body of every PDF tool job: picks the tool by its slug, settles the
// option defaults and answers the output paths.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "pdf/programs.h"
#include "pdf/tools/request.h"

namespace lumanto::pdf {

core::Result<std::vector<std::string>> run_pdf_tool_task(const std::string& slug,
                                                         const std::vector<std::filesystem::path>& inputs,
                                                         const std::filesystem::path& output,
                                                         const PdfToolOptions& options, const ToolContext& ctx = {});

// The request as the command received it, carried whole.
core::Result<std::vector<std::string>> run_pdf_tool_task(const RunPdfToolRequest& request, const ToolContext& ctx = {});

core::Result<std::filesystem::path> first_input_path(const std::vector<std::filesystem::path>& inputs);

// Whether `written` may take the output's place for the tool `slug`: every
// reader counts its pages alike, it has pages, and it has no fewer than the
// `shown` pages of the inputs (but for tools that keep the pages chosen).
core::Result<void> check_tool_result(const std::string& slug, const std::filesystem::path& written,
                                     std::optional<std::size_t> shown, const std::string& password = {});

// Every slug the dispatcher knows.
const std::vector<std::string>& pdf_tool_slugs();

}  // namespace lumanto::pdf
