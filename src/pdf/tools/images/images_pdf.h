#pragma once
// Pictures to one PDF (a page each), and the pages of a PDF to JPEG images.
#include <filesystem>
#include <vector>

#include "core/error.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

// Page size in millimetres for a picture: A4, turned when it is wider than high.
struct PageSizeMm {
  double width;
  double height;
};
PageSizeMm page_size_for(int width_px, int height_px);

// Where a picture goes on its page, in millimetres from the lower left corner.
struct Placement {
  double x, y, width, height;
};
Placement place_image(int width_px, int height_px, PageSizeMm page);

core::Result<void> images_to_pdf(const std::vector<std::filesystem::path>& images,
                                 const std::filesystem::path& output);

inline constexpr const char* kJpgNameTooLongText =
    "El nombre de salida es demasiado largo para las imágenes JPG: acórtalo e inténtalo de nuevo";

// Renders every page at 150 dpi into a private folder beside the output,
// then renames each page into place as "<prefix>-NNN.jpg".
core::Result<std::vector<std::filesystem::path>> pdf_to_jpg(const std::filesystem::path& input,
                                                           const std::filesystem::path& output,
                                                           const ToolContext& ctx = {});

}  // namespace lumanto::pdf
