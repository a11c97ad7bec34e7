#pragma once
// Small PNG images of the first pages of a PDF, as Base64 texts.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

inline constexpr int kThumbnailDpi = 36;
inline constexpr int kThumbnailMaxPages = 200;

// Thumbnails are what a user waits for before choosing pages: a run past
// `job`, or a page after the first that takes longer than `page` to render,
// stops the run, and the pages finished by then are the answer.
struct ThumbnailLimits {
  std::chrono::milliseconds page{2000};
  std::chrono::milliseconds job{8000};
};

// Pages in order from the first; fewer than the document has (none, even)
// when the limits stopped the run.
core::Result<std::vector<std::string>> pdf_page_thumbnails(const std::filesystem::path& path,
                                                           const ToolContext& ctx = {},
                                                           const ThumbnailLimits& limits = {});

std::string base64_encode(std::string_view bytes);

}  // namespace lumanto::pdf
