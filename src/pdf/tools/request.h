#pragma once
// The request record of one PDF tool run, read strictly from JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::pdf {

struct PdfToolOptions {
  std::string pages;
  std::optional<std::int64_t> degrees;
  std::optional<double> margin_pt;
  std::string password;
  std::string text;
  std::string lang;
  std::string target_lang;
};

struct RunPdfToolRequest {
  std::string slug;
  std::vector<std::string> input_paths;
  std::string output_path;
  PdfToolOptions options;
};

// The record, or the reader's complaint about a value that is not a request
// (or options) as a message error. Both the argument check and the handler
// use it.
core::Result<RunPdfToolRequest> parse_pdf_tool_request(const Json& value);
core::Result<PdfToolOptions> parse_pdf_tool_options(const Json& value);

}  // namespace lumanto::pdf
