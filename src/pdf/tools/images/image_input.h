#pragma once
// Pictures read for images-to-PDF, and the page images Ghostscript renders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumanto::pdf {

// Decoded pixels, 8 bits per sample, rows top to bottom.
struct DecodedImage {
  int width = 0;
  int height = 0;
  int bands = 0;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGB + alpha
  std::string pixels;
  // The file as read when it is a JPEG that needs no turning (written as it is).
  std::optional<std::string> jpeg_passthrough;
};

// Decoded pictures larger than this are refused before any allocation.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull * 1024 * 1024;
// Picture files are read whole; larger ones are refused before reading.
inline constexpr std::uint64_t kMaxImageInputBytes = 256ull * 1024 * 1024;

// Recognises the format from the first bytes (PNG, JPEG, GIF, WebP, BMP,
// TIFF), decodes it and turns a JPEG upright by its EXIF orientation.
core::Result<DecodedImage> load_image_for_pdf(const std::filesystem::path& path);

// The EXIF orientation (1 to 8) found in a JPEG's bytes, or nothing.
std::optional<int> jpeg_exif_orientation(std::string_view bytes);

struct RenderedImage {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::filesystem::file_time_type modified;
  std::uint32_t number = 0;
};

// "<prefix>-<n>.jpg" / ".jpeg" files of a folder, in page order.
std::vector<RenderedImage> collect_rendered_images(const std::filesystem::path& folder, std::string_view prefix);
std::optional<std::uint32_t> parse_rendered_image_name(std::string_view name, std::string_view prefix);

}  // namespace lumanto::pdf
