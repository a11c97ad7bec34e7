/*
 * Runs the image tools by slug, from input file to written output. Resize and upscale take the
 * size from the header, work out the target, and refuse it if too large before decoding; then they
 * resample and save. Convert and compress decode and save directly, and HEIC conversion is handed
 * on. Each tool settles the output extension itself, so the path returned can differ from the one
 * asked for.
 */
#include <algorithm>
#include <cmath>

#include "core/path_rules.h"
#include "images/images.h"
#include "images/ops.h"
#include "images/vips_image.h"

namespace lumanto::images {

namespace fs = std::filesystem;
using core::AppError;
using core::Result;

namespace {

// A side never becomes 0: 0.3 gives 1. The upper bound keeps the cast to 32 bits defined.
std::uint32_t rounded(double x) {
  double r = std::round(x);
  return static_cast<std::uint32_t>(std::clamp(r, 1.0, 4294967295.0));
}

AppError too_large() { return AppError::validation("La imagen resultante sería demasiado grande (máximo 512 MiB)"); }

// The target is checked against the cap from the header alone, before any
// pixel is decoded.
Result<Image> open_for(const fs::path& input, const std::function<Size(Size)>& target_of, Size& target,
                       const core::ToolContext& ctx) {
  auto lazy = load_lazy(input);
  if (!lazy) return core::fail(lazy.error());
  Size decoded{static_cast<std::uint32_t>(vips_image_get_width(lazy->get())),
               static_cast<std::uint32_t>(vips_image_get_height(lazy->get()))};
  target = target_of(decoded);
  // decode() keeps at most four bands, so more are not counted.
  int bands = std::min(4, vips_image_get_bands(lazy->get()));
  // Counts 4 bytes per sample whatever the real depth, the worst case. An RGB target is therefore
  // limited to 512 MiB / 12, about 44.7 million pixels, even at 8 bits; lanczos_resample checks
  // again with the real sample size.
  if (!checked_image_bytes(target.width, target.height, bands, 4)) return core::fail(too_large());
  return decode(std::move(*lazy), ctx);
}

}  // namespace

Result<PixelSize> read_image_size(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    return core::fail(AppError::validation("No se encontró la imagen: " + core::lossy_path_text(path)));
  auto lazy = load_lazy(path);
  if (!lazy) return core::fail(lazy.error());
  return PixelSize{static_cast<std::uint32_t>(vips_image_get_width(lazy->get())),
                   static_cast<std::uint32_t>(vips_image_get_height(lazy->get()))};
}


// With the aspect kept, two sides form a box to fit in: 4000x3000 into 800x800 takes the smaller
// ratio, 0.2, and gives 800x600. One side sets the other: width 1000 gives height 750. At least
// one side must be non-zero then, which image_tool_task ensures. Without the aspect, a zero side
// becomes 1.
Size resize_target(Size d, std::uint32_t width, std::uint32_t height, bool keep_aspect) {
  if (!keep_aspect) return {std::max(width, 1u), std::max(height, 1u)};
  double w = d.width, h = d.height;
  if (width > 0 && height > 0) {
    double r = std::min(width / w, height / h);
    return {rounded(w * r), rounded(h * r)};
  }
  if (width > 0) return {width, rounded(h * (width / w))};
  return {rounded(w * (height / h)), height};
}

Size upscale_target(Size d, std::uint32_t factor) {
  auto times = [factor](std::uint32_t v) {
    std::uint32_t out = 0;
    // An overflowing side becomes the largest value, which is over the byte cap by itself, so
    // open_for refuses the target.
    if (__builtin_mul_overflow(v, factor, &out)) return 4294967295u;
    return std::max(out, 1u);
  };
  return {times(d.width), times(d.height)};
}

Result<fs::path> resize_image(const fs::path& input, const fs::path& output, std::uint32_t width, std::uint32_t height,
                              bool keep_aspect, unsigned quality, const core::ToolContext& ctx) {
  Size target;
  auto img = open_for(input, [&](Size d) { return resize_target(d, width, height, keep_aspect); }, target, ctx);
  if (!img) return core::fail(img.error());
  auto resized = lanczos_resample(*img, target, ctx);
  if (!resized) return core::fail(resized.error());
  // Lets go of the source pixels before encoding, to lower the memory peak. If the size didn't
  // change, `resized` shares the buffer and keeps it alive.
  img = Image{};
  auto ext = core::extension_of(output.string());
  // The output's extension chooses the format; without one the result is a JPEG with "jpg" added
  // to the name.
  fs::path path = ext ? output : core::with_extension(output, "jpg");
  return save_image(*resized, path, ext ? *ext : "jpg", quality, core::on_taken_for(path, output), ctx);
}

Result<fs::path> upscale_image(const fs::path& input, const fs::path& output, std::uint32_t factor, unsigned quality,
                               const core::ToolContext& ctx) {
  Size target;
  auto img = open_for(input, [&](Size d) { return upscale_target(d, factor); }, target, ctx);
  if (!img) return core::fail(img.error());
  auto resized = lanczos_resample(*img, target, ctx);
  if (!resized) return core::fail(resized.error());
  img = Image{};
  // The result is a PNG whatever extension was asked for, so `quality` has no effect on it.
  fs::path path = core::with_extension(output, "png");
  return save_image(*resized, path, "png", quality, core::on_taken_for(path, output), ctx);
}

Result<fs::path> convert_image(const fs::path& input, const fs::path& output, std::string_view format_text,
                               unsigned quality, const core::ToolContext& ctx) {
  std::string format = normalize_image_format(format_text);
  // An empty format means JPEG. An unknown one is refused by save_image, after the decode.
  if (format.empty()) format = "jpg";
  auto img = open_image(input, ctx);
  if (!img) return core::fail(img.error());
  fs::path path = core::with_extension(output, format);
  return save_image(*img, path, format, quality, core::on_taken_for(path, output), ctx);
}

Result<fs::path> compress_image(const fs::path& input, const fs::path& output, unsigned quality,
                                const core::ToolContext& ctx) {
  unsigned q = quality == 0 ? 1 : std::min(quality, 100u);
  auto img = open_image(input, ctx);
  if (!img) return core::fail(img.error());
  // From quality 91 an image with alpha stays a PNG; otherwise it becomes a JPEG and loses the
  // alpha. RGBA at 95 gives PNG, at 80 JPEG.
  std::string format = q >= 91 && img->has_alpha() ? "png" : "jpg";
  fs::path path = core::with_extension(output, format);
  return save_image(*img, path, format, q, core::on_taken_for(path, output), ctx);
}

Result<std::vector<fs::path>> image_tool_task(const std::string& slug, const fs::path& input, const fs::path& output,
                                              const ImageToolOptions& o, const core::ToolContext& ctx) {
  std::error_code ec;
  if (input.empty() || !fs::is_regular_file(input, ec))
    return core::fail(AppError::validation("No se encontró la imagen: " + core::lossy_path_text(input)));
  if (auto ok = core::ensure_parent_dir(output); !ok) return core::fail(ok.error());
  // Starts out as the error for an unknown slug, which stands if no branch below replaces it.
  Result<fs::path> done = core::fail(AppError::validation("Herramienta de imagen desconocida: " + slug));
  if (slug == "convert-image") {
    done = convert_image(input, output, o.format, o.quality, ctx);
  } else if (slug == "resize-image") {
    if (o.width == 0 && o.height == 0) return core::fail(AppError::validation("Indica ancho y/o alto en píxeles"));
    done = resize_image(input, output, o.width, o.height, o.keep_aspect, o.quality, ctx);
  } else if (slug == "compress-image") {
    done = compress_image(input, output, o.quality, ctx);
  } else if (slug == "upscale-image") {
    // Only 2 and 3 are possible factors: any other scale, including the 0 of a request without
    // options, means 2.
    done = upscale_image(input, output, o.scale == 3 ? 3 : 2, o.quality, ctx);
  } else if (slug == "heic-to-jpg") {
    done = convert_heic_to_jpg(input, output, o.quality, ctx);
  }
  if (!done) return core::fail(done.error());
  return std::vector<fs::path>{*done};
}

}  // namespace lumanto::images
