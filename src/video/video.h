#pragma once
// The video tools over FFmpeg (trim, rotate, convert, compress, subtitles,
// frames) as tool jobs, and the duration of a video from ffprobe or FFmpeg.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/host.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/tool_context.h"
#include "core/tool_jobs.h"

namespace lumanto::video {

struct VideoToolOptions {
  std::string url;
  std::string start;
  std::string end;
  std::uint8_t crf = 28;
  std::string format;
  std::int32_t degrees = 90;
  float fps = 1.0f;
  std::string subtitle_path;
  bool burn_subs = true;

  // A request without "options" at all: every field at its zero value.
  static VideoToolOptions zero() { return {"", "", "", 0, "", 0, 0.0f, "", false}; }
};

struct RunVideoToolRequest {
  std::string slug;
  // Absent, null and blank all mean no input.
  std::optional<std::string> input_path;
  std::string output_path;
  VideoToolOptions options = VideoToolOptions::zero();
};

core::Result<RunVideoToolRequest> parse_video_tool_request(const Json& value);

// The work of one job on a blocking thread; answers the files written.
// Paths arrive absolute. The job's cancel flag ends a running FFmpeg.
core::Result<std::vector<std::filesystem::path>> video_tool_task(const std::string& slug,
                                                                 const std::optional<std::filesystem::path>& input,
                                                                 const std::filesystem::path& output,
                                                                 const VideoToolOptions& options,
                                                                 const core::ToolContext& ctx = {});

// Registers the job and starts it; answers its id at once.
std::string start_video_job(core::Host& host, core::Runtime& runtime, std::shared_ptr<core::ToolJobRegistry> jobs,
                            RunVideoToolRequest request);

// The path a command hands on: normalised and absolute (empty stays empty).
std::filesystem::path rebuild_path(std::string_view text);

core::Result<std::filesystem::path> resolve_ffmpeg_executable();

// The pieces of the argument lists, as rules of their own.
core::Result<std::string> rotation_filter(std::int32_t degrees);
std::uint8_t compression_crf(std::uint8_t crf);
// The shortest decimal that reads back as the same float, no exponent.
std::string rate_text(float rate);

// Seconds of a video: ffprobe beside FFmpeg, else FFmpeg's "Duration:" line.
// The job's cancel flag, when given, ends the probe.
core::Result<double> probe_duration_blocking(const std::filesystem::path& video, const core::ToolContext& ctx = {});
// The same for the path a command names: ASCII white space at its ends
// trimmed, then normalised and absolute.
core::Result<double> probe_duration_of(std::string_view path_text);
// A cut time as FFmpeg reads it: seconds (12.5), MM:SS or HH:MM:SS with an
// optional fraction, a leading "-" making it negative; nothing otherwise.
std::optional<double> parse_cut_time(std::string_view text);
// A finite number greater than zero, or nothing.
std::optional<double> parse_duration_seconds(std::string_view text);
// The first "Duration:" line of FFmpeg's report that reads.
std::optional<double> duration_from_report(std::string_view report);

}  // namespace lumanto::video
