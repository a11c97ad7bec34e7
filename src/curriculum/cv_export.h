#pragma once
// A résumé written to a path the user chose: its content as JSON, as a DOCX
// document, or the interface's HTML rendering turned into a PDF. Each answers
// the cleaned output path.
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "curriculum/cv_content.h"

namespace lumanto::curriculum {

struct ExportCvJsonRequest {
  SortedJson content;
  std::string output_path;
};
struct ExportCvDocxRequest {
  SortedJson content;
  std::string output_path;
  std::string accent;
};
struct ExportCvPdfRequest {
  std::string html;
  std::string output_path;
};

core::Result<ExportCvJsonRequest> parse_export_cv_json_request(const Json& value);
core::Result<ExportCvDocxRequest> parse_export_cv_docx_request(const Json& value);
core::Result<ExportCvPdfRequest> parse_export_cv_pdf_request(const Json& value);

core::Result<std::string> export_cv_json(const ExportCvJsonRequest& request);
core::Result<std::string> export_cv_docx(const ExportCvDocxRequest& request);
core::Result<std::string> export_cv_pdf(const ExportCvPdfRequest& request);

}  // namespace lumanto::curriculum
