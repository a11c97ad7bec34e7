#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "components/verifier.h"
#include "core/external_run.h"
#include "core/folders.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"
#include "core/text.h"
#include "core/uuid.h"
#include "video/video.h"

namespace lumanto::video {

namespace fs = std::filesystem;
using core::AppError;
using core::Result;

namespace {

constexpr std::string_view kFfmpegFailed = "FFmpeg falló. Revisa el archivo de entrada y los parámetros.";

std::string trimmed(std::string_view s) { return std::string(core::trim(s)); }

Result<fs::path> require_input_file(const std::optional<fs::path>& input) {
  if (!input || input->empty()) return core::fail(AppError::validation("Selecciona un video"));
  std::error_code ec;
  if (!fs::is_regular_file(*input, ec))
    return core::fail(AppError::validation("No se encontró el video: " + core::lossy_path_text(*input)));
  return *input;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  auto ca = fs::weakly_canonical(a, ec);
  if (ec) return a == b;
  auto cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

Result<void> refuse_same_file(const fs::path& input, const fs::path& output) {
  if (same_file(input, output))
    return core::fail(AppError::validation("La salida no puede ser el mismo archivo que la entrada"));
  return {};
}

// One FFmpeg run to its end; the job's cancel flag kills it.
Result<void> run_ffmpeg(std::vector<std::string> args, const fs::path& input, const core::ToolContext& ctx,
                        std::optional<fs::path> working_dir = std::nullopt) {
  auto ffmpeg = resolve_ffmpeg_executable();
  if (!ffmpeg) return core::fail(ffmpeg.error());
  core::ExternalRun run;
  run.program = *ffmpeg;
  run.args = std::move(args);
  run.name = "FFmpeg";
  run.working_dir = std::move(working_dir);
  run.time_limit = core::external_time_limit_for(input);
  auto done = core::run_external(run, ctx);
  if (!done) {
    if (done.error().kind() == AppError::Kind::Io) return core::fail(AppError::msg("ffmpeg: " + done.error().text()));
    return core::fail(done.error());
  }
  if (!done->success()) return core::fail(AppError::msg(kFfmpegFailed));
  return {};
}

// FFmpeg writes into a scratch folder beside the target, so a failed run
// leaves an older file of that name as it was; the result is renamed over it.
Result<fs::path> run_to_file(const std::function<std::vector<std::string>(const std::string& out)>& args,
                             const fs::path& input, const fs::path& target, const core::ToolContext& ctx,
                             std::optional<fs::path> working_dir = std::nullopt) {
  if (auto ok = refuse_same_file(input, target); !ok) return core::fail(ok.error());
  auto scratch = core::create_temp_folder_in(target.parent_path());
  if (!scratch) return core::fail(scratch.error());
  fs::path temp = *scratch / ("out" + target.extension().string());
  auto ran = run_ffmpeg(args(temp.string()), input, ctx, std::move(working_dir));
  std::error_code ec;
  if (ran && !fs::is_regular_file(temp, ec)) ran = core::fail(AppError::msg(kFfmpegFailed));
  if (ran) {
    fs::rename(temp, target, ec);
    if (ec) ran = core::fail(AppError::io(ec));
  }
  core::discard_temp(*scratch);
  if (!ran) return core::fail(ran.error());
  return target;
}

Result<fs::path> trim_video(const fs::path& input, const fs::path& output, const std::string& start,
                            const std::string& end, const core::ToolContext& ctx) {
  // Both times as input options: an end given after the input would count
  // from the cut's start and give a longer clip.
  return run_to_file(
      [&](const std::string& out) {
        std::vector<std::string> a{"-y"};
        if (!start.empty()) a.insert(a.end(), {"-ss", start});
        if (!end.empty()) a.insert(a.end(), {"-to", end});
        a.insert(a.end(), {"-i", input.string(), "-c", "copy", "-avoid_negative_ts", "make_zero", out});
        return a;
      },
      input, core::with_extension(output, "mp4"), ctx);
}

Result<fs::path> rotate_video(const fs::path& input, const fs::path& output, std::int32_t degrees,
                              const core::ToolContext& ctx) {
  auto filter = rotation_filter(degrees);
  if (!filter) return core::fail(filter.error());
  return run_to_file(
      [&](const std::string& out) {
        return std::vector<std::string>{"-y", "-i", input.string(), "-vf", *filter, "-c:a", "copy", out};
      },
      input, core::with_extension(output, "mp4"), ctx);
}

Result<fs::path> compress_video(const fs::path& input, const fs::path& output, std::uint8_t crf,
                                const core::ToolContext& ctx) {
  std::string quality = std::to_string(compression_crf(crf));
  return run_to_file(
      [&](const std::string& out) {
        return std::vector<std::string>{"-y",  "-i",   input.string(), "-c:v",      "libx264",    "-preset",
                                        "medium", "-crf", quality,        "-c:a",      "aac",        "-b:a",
                                        "128k",   "-movflags", "+faststart", out};
      },
      input, core::with_extension(output, "mp4"), ctx);
}

Result<fs::path> convert_video(const fs::path& input, const fs::path& output, const std::string& format_text,
                               const core::ToolContext& ctx) {
  std::string format = core::ascii_lower(trimmed(format_text));
  std::vector<std::string> codec;
  if (format == "mp4")
    codec = {"-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart"};
  else if (format == "webm")
    codec = {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "32", "-c:a", "libopus"};
  else if (format == "mkv")
    codec = {"-c", "copy"};
  else if (format == "avi")
    codec = {"-c:v", "mpeg4", "-c:a", "mp3"};
  else if (format == "gif")
    codec = {"-vf", "fps=10,scale=480:-1:flags=lanczos", "-loop", "0"};
  else
    return core::fail(AppError::validation("Formato no soportado: " + format));
  return run_to_file(
      [&](const std::string& out) {
        std::vector<std::string> a{"-y", "-i", input.string()};
        a.insert(a.end(), codec.begin(), codec.end());
        a.push_back(out);
        return a;
      },
      input, core::with_extension(output, format), ctx);
}

Result<fs::path> add_subtitles(const fs::path& input, const fs::path& subtitles, const fs::path& output, bool burn,
                               const core::ToolContext& ctx) {
  fs::path target = core::with_extension(output, "mp4");
  if (!burn)
    return run_to_file(
        [&](const std::string& out) {
          return std::vector<std::string>{"-y", "-i", input.string(), "-i", subtitles.string(), "-c", "copy",
                                          "-c:s", "mov_text", out};
        },
        input, target, ctx);
  // The filter graph reads its own syntax in a file name, so FFmpeg sees a
  // copy under a fixed name in a scratch folder it runs in.
  auto temp = core::app_temp_dir();
  if (!temp) return core::fail(temp.error());
  fs::path scratch = *temp / ("vid-" + core::uuid_v4());
  std::error_code ec;
  fs::create_directories(scratch, ec);
  if (ec) return core::fail(AppError::io(ec));
  fs::copy_file(subtitles, scratch / "subs.srt", ec);
  Result<fs::path> done = core::fail(AppError::io(ec));
  if (!ec)
    done = run_to_file(
        [&](const std::string& out) {
          return std::vector<std::string>{"-y", "-i", input.string(), "-vf", "subtitles=subs.srt", "-c:a", "copy", out};
        },
        input, target, ctx, scratch);
  fs::remove_all(scratch, ec);
  return done;
}

Result<std::vector<fs::path>> extract_frames(const fs::path& input, const fs::path& output, float rate,
                                             const core::ToolContext& ctx) {
  bool has_extension = core::extension_of(output.string()).has_value();
  fs::path folder = has_extension ? output.parent_path() / ("frames-" + core::uuid_v4()) : output;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return core::fail(AppError::io(ec));
  // "%" in the folder would be read as part of the number pattern.
  std::string pattern;
  for (char c : folder.string()) {
    pattern += c;
    if (c == '%') pattern += '%';
  }
  pattern += "/frame_%04d.jpg";
  auto ran = run_ffmpeg({"-y", "-i", input.string(), "-vf", "fps=" + rate_text(rate), "-q:v", "2", pattern}, input, ctx);
  if (!ran) return core::fail(ran.error());
  std::vector<fs::path> frames;
  fs::directory_iterator it(folder, ec);
  if (ec) return core::fail(AppError::io(ec));
  for (const auto& entry : it) {
    std::error_code entry_ec;
    if (entry.is_regular_file(entry_ec) && !entry_ec) frames.push_back(entry.path());
  }
  std::sort(frames.begin(), frames.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  if (frames.empty()) return core::fail(AppError::msg("No se extrajo ningún frame"));
  return frames;
}

}  // namespace

Result<fs::path> resolve_ffmpeg_executable() { return components::resolve_component(components::ComponentId::Kind::Ffmpeg); }

Result<std::string> rotation_filter(std::int32_t degrees) {
  switch (degrees) {
    case 90:
    case -270: return std::string("transpose=1");
    case 180:
    case -180: return std::string("transpose=1,transpose=1");
    case 270:
    case -90: return std::string("transpose=2");
    default: return core::fail(AppError::validation("Ángulo inválido (usa 90, 180 o 270)"));
  }
}

std::uint8_t compression_crf(std::uint8_t crf) { return std::clamp<std::uint8_t>(crf, 18, 35); }

std::string rate_text(float rate) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, rate, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}


Result<std::vector<fs::path>> video_tool_task(const std::string& slug, const std::optional<fs::path>& input_path,
                                              const fs::path& output, const VideoToolOptions& options,
                                              const core::ToolContext& ctx) {
  if (auto ok = core::ensure_parent_dir(output); !ok) return core::fail(ok.error());
  static constexpr std::string_view kSlugs[] = {"trim-video",     "rotate-video",  "convert-video",
                                                "compress-video", "add-subtitles", "extract-frames"};
  if (std::find(std::begin(kSlugs), std::end(kSlugs), slug) == std::end(kSlugs))
    return core::fail(AppError::validation("Herramienta de video desconocida: " + slug));
  auto input = require_input_file(input_path);
  if (!input) return core::fail(input.error());

  auto one = [](Result<fs::path> path) -> Result<std::vector<fs::path>> {
    if (!path) return core::fail(path.error());
    return std::vector<fs::path>{*path};
  };
  if (slug == "trim-video") {
    std::string start = trimmed(options.start), end = trimmed(options.end);
    if (start.empty() && end.empty())
      return core::fail(AppError::validation("Indica inicio y/o fin del corte (ej. 00:00:05)"));
    return one(trim_video(*input, output, start, end, ctx));
  }
  if (slug == "add-subtitles") {
    fs::path subs = trimmed(options.subtitle_path);
    std::error_code ec;
    if (subs.empty() || !fs::is_regular_file(subs, ec))
      return core::fail(AppError::validation("Selecciona un archivo de subtítulos .srt"));
    return one(add_subtitles(*input, core::absolute_path(subs), output, options.burn_subs, ctx));
  }
  if (slug == "convert-video") {
    std::string format = trimmed(options.format);
    return one(convert_video(*input, output, format.empty() ? "mp4" : format, ctx));
  }
  if (slug == "rotate-video") return one(rotate_video(*input, output, options.degrees, ctx));
  if (slug == "compress-video") return one(compress_video(*input, output, options.crf, ctx));
  return extract_frames(*input, output, std::max(options.fps, 0.1f), ctx);
}

}  // namespace lumanto::video
