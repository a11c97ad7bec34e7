#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumanto::pdf {

// The text Tesseract reads in one picture ("spa+eng" when `lang` is blank).
core::Result<std::string> ocr_image_task(const std::filesystem::path& path, std::string_view lang);

}  // namespace lumanto::pdf
