#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

// The request of "ocr_image_to_text".
struct OcrImageRequest {
  std::string path;
  std::string lang;  // blank: "spa+eng"
};
core::Result<OcrImageRequest> parse_ocr_image_request(const Json& value);

// The text Tesseract reads in one picture ("spa+eng" when `lang` is blank).
core::Result<std::string> ocr_image_task(const std::filesystem::path& path, std::string_view lang,
                                         const ToolContext& ctx = {});

}  // namespace lumanto::pdf
