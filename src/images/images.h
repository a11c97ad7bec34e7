#pragma once
// The image tools (convert, resize, compress, upscale, HEIC to JPG) as tool
// jobs over libvips codecs and our own Lanczos-3 resampler.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/host.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/tool_context.h"
#include "core/tool_jobs.h"

namespace lumanto::images {

struct ImageToolOptions {
  std::string format;
  std::uint8_t quality = 80;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool keep_aspect = true;
  std::uint32_t scale = 2;

  // A request without "options" at all.
  static ImageToolOptions zero() { return {"", 0, 0, 0, false, 0}; }
};

struct RunImageToolRequest {
  std::string slug;
  std::string input_path;
  std::string output_path;
  ImageToolOptions options = ImageToolOptions::zero();
};

core::Result<RunImageToolRequest> parse_image_tool_request(const Json& value);
core::Result<ImageToolOptions> parse_image_tool_options(const Json& value);

// What the program hands to the image jobs: the registry and the lane of the
// few decodes that may hold memory at once (the rest wait their turn without
// holding a thread).
struct ImageJobs {
  std::shared_ptr<core::ToolJobRegistry> jobs;
  std::shared_ptr<core::TaskLane> lane;
};
inline constexpr std::size_t kImageJobsAtOnce = 2;

// The work of one job on a blocking thread; answers the one file written. A
// cancel stops it at its next step and leaves no output.
core::Result<std::vector<std::filesystem::path>> image_tool_task(const std::string& slug,
                                                                 const std::filesystem::path& input,
                                                                 const std::filesystem::path& output,
                                                                 const ImageToolOptions& options,
                                                                 const core::ToolContext& ctx = {});

// A picture's size in pixels, read from its header alone.
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
core::Result<PixelSize> read_image_size(const std::filesystem::path& path);

// Registers the job and starts it; answers its id at once.
std::string start_image_job(core::Host& host, core::Runtime& runtime, const ImageJobs& state,
                            RunImageToolRequest request);

}  // namespace lumanto::images
