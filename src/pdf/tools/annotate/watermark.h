#pragma once
// "watermark-pdf": a large translucent text with a gradient fill along the
// diagonal of every page, drawn over the page's content.
#include <array>
#include <optional>
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace lumanto::pdf {

// The text's advance in ems in Helvetica-Bold, at least 0.3.
double watermark_text_ems(std::string_view utf8);

struct WatermarkPlacement {
  double x0 = 0, y0 = 0, width = 612, height = 792;  // the page box used
  double angle = 0;                                   // radians
  double size = 8;                                    // font size
  std::array<double, 6> matrix{};                     // the text matrix
};

// From the page's box (x0 y0 x1 y1, none for a page without one) and the text.
WatermarkPlacement place_watermark(const std::optional<std::array<float, 4>>& box, std::string_view utf8);

core::Result<void> watermark_pdf(const std::filesystem::path& input, std::string_view text,
                                 const std::filesystem::path& output);

}  // namespace lumanto::pdf
