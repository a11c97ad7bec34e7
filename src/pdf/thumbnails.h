#pragma once
// Small PNG images of the first pages of a PDF, as Base64 texts.
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

inline constexpr int kThumbnailDpi = 36;
inline constexpr int kThumbnailMaxPages = 200;

core::Result<std::vector<std::string>> pdf_page_thumbnails(const std::filesystem::path& path,
                                                           const ToolContext& ctx = {});

std::string base64_encode(std::string_view bytes);

}  // namespace lumanto::pdf
