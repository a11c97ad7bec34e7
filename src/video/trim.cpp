/*
 * Decides whether a cut can be made by stream copy, and later measures the file that came out.
 * plan_trim has ffprobe list the frame rates and the packets near the start, then keeps the frame
 * length and the ffprobe path in the TrimPlan. check_trim_result needs both, so a plan has to come
 * first. Both functions get their rows through probe_csv and csv_rows.
 */
#include "video/trim.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "video/probe.h"
#include "video/video.h"

namespace lumanto::video {

namespace fs = std::filesystem;
using core::AppError;
using core::Result;

namespace {

// A rate of frames as ffprobe writes it ("30000/1001") as seconds a frame.
std::optional<double> frame_seconds(std::string_view rate) {
  auto slash = rate.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto num = read_decimal(rate.substr(0, slash)), den = read_decimal(rate.substr(slash + 1));
  // ffprobe writes "0/0" for a rate it doesn't know; that ends here as nothing, so the caller can
  // try its other rate. "30000/1001" gives 1001/30000, about 0.0334 s.
  if (!num || !den || !(*num > 0) || !(*den > 0)) return std::nullopt;
  double seconds = *den / *num;
  return std::isfinite(seconds) && seconds > 0 ? std::optional(seconds) : std::nullopt;
}

// The cells are views into `text`, which must outlive the rows. Commas split with no regard to
// quotes, and an empty line still gives a row with one empty cell, so callers check the size
// before they index.
std::vector<std::vector<std::string_view>> csv_rows(std::string_view text) {
  std::vector<std::vector<std::string_view>> rows;
  for (std::size_t at = 0; at < text.size();) {
    auto nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? nl : nl - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    std::vector<std::string_view> cells;
    for (std::size_t start = 0;;) {
      auto comma = line.find(',', start);
      cells.push_back(core::trim_ascii(line.substr(start, comma == std::string_view::npos ? comma : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

// A failed run hands on its own error, so its kind reaches the caller; a run that ends without
// success becomes a plain message.
Result<std::string> probe_csv(const fs::path& ffprobe, std::vector<std::string> args, const core::ToolContext& ctx) {
  auto done = run_captured(ffprobe, std::move(args), "ffprobe", ctx);
  if (!done) return core::fail(done.error());
  if (!done->success()) return core::fail(AppError::msg("ffprobe no pudo leer el video"));
  return core::to_utf8_lossy(done->stdout_text);
}

// A frame rate of its own for a stream that names none.
constexpr double kDefaultFrame = 1.0 / 30;
// The interface rounds its cut to milliseconds.
constexpr double kRounding = 0.001;

std::string seconds_text(double s) { return fmt::format("{:.3f} s", s); }

}  // namespace

Result<TrimPlan> plan_trim(const fs::path& input, double from, double to, const core::ToolContext& ctx) {
  auto ffmpeg = resolve_ffmpeg_executable();
  if (!ffmpeg) return core::fail(ffmpeg.error());
  TrimPlan plan{from, to, kDefaultFrame, false, {}};
  auto ffprobe = ffprobe_beside(*ffmpeg);
  if (!ffprobe)
    return core::fail(AppError::msg("No se encontró ffprobe junto a FFmpeg: sin él no se puede comprobar el corte"));
  plan.ffprobe = *ffprobe;
  // The read starts at the key frame at or before the cut, so the packets
  // read are a group of pictures at most.
  auto text = probe_csv(plan.ffprobe,
                        {"-v", "error", "-select_streams", "v:0", "-read_intervals",
                         fmt::format("{:.6f}%{:.6f}", from, from + 1.0), "-show_entries",
                         "stream=avg_frame_rate,r_frame_rate:packet=pts_time,flags", "-of", "csv", input.string()},
                        ctx);
  if (!text) return core::fail(text.error());
  bool has_video = false;
  std::vector<double> keys;
  for (const auto& row : csv_rows(*text)) {
    if (row.size() >= 3 && row[0] == "stream") {
      has_video = true;
      // The second rate is tried only when the first doesn't read; with neither, the frame stays
      // at kDefaultFrame.
      if (auto f = frame_seconds(row[1]).or_else([&] { return frame_seconds(row[2]); })) plan.frame = *f;
    } else if (row.size() >= 3 && row[0] == "packet" && row[2].find('K') != std::string_view::npos) {
      if (auto pts = read_decimal(row[1])) keys.push_back(*pts);
    }
  }
  // Without pictures every audio frame is a key frame.
  plan.copy = !has_video;
  // Compared only after all rows are read, since the frame length may come after the packets. At
  // 25 frames a second half a frame is 0.02 s: a start of 5.000 matches a key frame at 4.985 but
  // not one at 4.960.
  for (double key : keys)
    if (std::fabs(key - from) <= plan.frame / 2) plan.copy = true;
  return plan;
}

Result<void> check_trim_result(const TrimPlan& plan, const fs::path& result, const core::ToolContext& ctx) {
  auto text = probe_csv(plan.ffprobe,
                        {"-v", "error", "-show_entries", "stream=codec_type,start_time,duration:format=start_time,duration",
                         "-of", "csv", result.string()},
                        ctx);
  if (!text) return core::fail(text.error());
  std::optional<double> start, length, format_start, format_length;
  for (const auto& row : csv_rows(*text)) {
    // Once a video stream's length has been read, later video streams are ignored.
    if (row.size() >= 4 && row[0] == "stream" && row[1] == "video" && !length) {
      start = read_decimal(row[2]);
      length = read_decimal(row[3]);
    } else if (row.size() >= 3 && row[0] == "format") {
      format_start = read_decimal(row[1]);
      format_length = read_decimal(row[2]);
    }
  }
  // Start and length fall back to the container's values separately, which also covers a result
  // with sound only.
  if (!start) start = format_start;
  if (!length) length = format_length;
  double wanted = plan.to - plan.from;
  // A cut from 5 to 12.5 wants 7.5 s; at 25 frames a second the room is 0.041 s, so 7.54 passes
  // and 7.56 fails.
  double room = plan.frame + kRounding;
  if (!start || !length || std::fabs(*start) > room || std::fabs(*length - wanted) > room)
    return core::fail(AppError::msg(fmt::format(
        "El corte no quedó como se pidió: dura {} desde {} en lugar de {} desde el principio",
        length ? seconds_text(*length) : "?", start ? seconds_text(*start) : "?", seconds_text(wanted))));
  return {};
}

}  // namespace lumanto::video
