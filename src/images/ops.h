#pragma once
// The image operations behind the tools: decode, encode, resample.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/tool_context.h"

namespace lumanto::images {

enum class Sample { U8, U16, F32 };

// A decoded image held whole: rows of `bands` interleaved samples. One or
// three bands are grey or RGB; two or four add alpha.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bands = 0;
  Sample sample = Sample::U8;
  std::shared_ptr<std::uint8_t[]> pixels;

  bool has_alpha() const { return bands == 2 || bands == 4; }
  std::size_t sample_bytes() const { return sample == Sample::U8 ? 1 : sample == Sample::U16 ? 2 : 4; }
  std::size_t bytes() const { return std::size_t(width) * height * bands * sample_bytes(); }
};

inline constexpr std::uint64_t kMaxImageBytes = 512ull * 1024 * 1024;

// Width x height x bands x bytes per sample, or nothing when it overflows or
// passes the cap.
std::optional<std::uint64_t> checked_image_bytes(std::uint64_t width, std::uint64_t height, int bands,
                                                 std::size_t sample_bytes);

// A job's cancel flag, where given, stops a decode, a resample or an encode
// at its next step: the result is then the Cancelled error and nothing is
// written.
core::Result<Image> open_image(const std::filesystem::path& path, const core::ToolContext& ctx = {});
std::string normalize_image_format(std::string_view text);
// Encodes into a temp beside `path`, then renames it into place by
// `on_taken`; answers the path written.
core::Result<std::filesystem::path> save_image(const Image& image, const std::filesystem::path& path,
                                               std::string_view format, unsigned quality,
                                               core::OnTaken on_taken = core::OnTaken::Replace,
                                               const core::ToolContext& ctx = {});

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};
Size resize_target(Size decoded, std::uint32_t width, std::uint32_t height, bool keep_aspect);
Size upscale_target(Size decoded, std::uint32_t factor);

// Lanczos-3 to exactly this size; the same size is a copy.
core::Result<Image> lanczos_resample(const Image& image, Size target, const core::ToolContext& ctx = {});

core::Result<std::filesystem::path> resize_image(const std::filesystem::path& input, const std::filesystem::path& output,
                                                 std::uint32_t width, std::uint32_t height, bool keep_aspect,
                                                 unsigned quality, const core::ToolContext& ctx = {});
core::Result<std::filesystem::path> upscale_image(const std::filesystem::path& input,
                                                  const std::filesystem::path& output, std::uint32_t factor,
                                                  unsigned quality, const core::ToolContext& ctx = {});
core::Result<std::filesystem::path> convert_image(const std::filesystem::path& input,
                                                  const std::filesystem::path& output, std::string_view format,
                                                  unsigned quality, const core::ToolContext& ctx = {});
core::Result<std::filesystem::path> compress_image(const std::filesystem::path& input,
                                                   const std::filesystem::path& output, unsigned quality,
                                                   const core::ToolContext& ctx = {});

// FFmpeg's "-q:v" for a JPEG quality.
int heic_ffmpeg_quality(unsigned quality);
core::Result<std::filesystem::path> convert_heic_to_jpg(const std::filesystem::path& input,
                                                        const std::filesystem::path& output, unsigned quality,
                                                        const core::ToolContext& ctx = {});


}  // namespace lumanto::images
