#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <charconv>
#include <system_error>

#include "components/components.h"
#include "core/atomic_file.h"
#include "core/external_run.h"
#include "core/folders.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"
#include "core/text.h"
#include "core/uuid.h"
#include "video/trim.h"
#include "video/video.h"

namespace lumanto::video {

namespace fs = std::filesystem;
using core::AppError;
using core::Result;

namespace {

constexpr std::string_view kFfmpegFailed = "FFmpeg falló. Revisa el archivo de entrada y los parámetros.";
// Frames one run may write, and the largest subtitle file read.
constexpr std::size_t kMaxFrames = 10000;
constexpr std::uintmax_t kMaxSubtitleBytes = 5u << 20;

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
                        std::optional<fs::path> working_dir = std::nullopt,
                        std::function<void(std::string_view)> on_stdout_line = {}) {
  auto ffmpeg = resolve_ffmpeg_executable();
  if (!ffmpeg) return core::fail(ffmpeg.error());
  core::ExternalRun run;
  run.program = *ffmpeg;
  run.args = std::move(args);
  run.name = "FFmpeg";
  run.working_dir = std::move(working_dir);
  run.on_stdout_line = std::move(on_stdout_line);
  run.time_limit = core::external_time_limit_for(input);
  auto done = core::run_external(run, ctx);
  if (!done) {
    if (done.error().kind() == AppError::Kind::Io) return core::fail(AppError::msg("ffmpeg: " + done.error().text()));
    return core::fail(done.error());
  }
  if (!done->success()) return core::fail(AppError::msg(kFfmpegFailed));
  return {};
}

// FFmpeg writes into our scratch folder, so a failed run leaves an older
// file of that name as it was; the result is published over it when it is
// the name the user chose. A name the tool derived (another
// extension) never replaces a file: the result takes the next free name.
// A check, where given, reads the result before it is placed.
using ResultCheck = std::function<Result<void>(const fs::path& result)>;

Result<fs::path> run_to_file(const std::function<std::vector<std::string>(const std::string& out)>& args,
                             const fs::path& input, const fs::path& output, std::string_view extension,
                             const core::ToolContext& ctx, std::optional<fs::path> working_dir = std::nullopt,
                             const ResultCheck& check = {}) {
  fs::path target = core::with_extension(output, extension);
  auto on_taken = core::on_taken_for(target, output);
  if (on_taken == core::OnTaken::Replace)
    if (auto ok = refuse_same_file(input, target); !ok) return core::fail(ok.error());
  if (auto ok = core::ensure_parent_dir(target); !ok) return core::fail(ok.error());
  auto scratch = core::create_scratch_folder();
  if (!scratch) return core::fail(scratch.error());
  fs::path temp = *scratch / ("out" + target.extension().string());
  auto ran = run_ffmpeg(args(temp.string()), input, ctx, std::move(working_dir));
  std::error_code ec;
  if (ran && !fs::is_regular_file(temp, ec)) ran = core::fail(AppError::msg(kFfmpegFailed));
  if (ran && check) ran = check(temp);
  Result<fs::path> placed = core::fail(AppError::msg(kFfmpegFailed));
  if (ran) placed = core::place_file(temp, target, on_taken);
  core::discard_temp(*scratch);
  if (!ran) return core::fail(ran.error());
  return placed;
}

// Seconds as the clock text FFmpeg reads back: 00:00:03, or 00:01:23.450.
std::string clock_text(double seconds) {
  auto ms = static_cast<std::uint64_t>(std::llround(std::max(seconds, 0.0) * 1000));
  std::uint64_t s = ms / 1000;
  std::string text = fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  if (ms % 1000 != 0) text += fmt::format(".{:03}", ms % 1000);
  return text;
}

// The interface sends its cut rounded to milliseconds: an end up to that far
// past the length still counts as the clip's end.
constexpr double kCutRounding = 0.001;

struct Cut {
  double from = 0;
  double to = 0;
};

// Both times read, inside the video and in order. The length must be known:
// without it a start past the end can't be told from one inside, nor the
// result checked.
Result<Cut> check_cut_times(const fs::path& input, const std::string& start, const std::string& end,
                            const core::ToolContext& ctx) {
  std::optional<double> from, to;
  for (auto [text, value] : {std::pair{&start, &from}, {&end, &to}}) {
    if (text->empty()) continue;
    *value = parse_cut_time(*text);
    if (!*value) return core::fail(AppError::validation("Tiempo no válido: " + *text + " (ej. 00:00:05)"));
  }
  if (from && to && *to <= *from) return core::fail(AppError::validation("El fin del corte debe ir después del inicio"));
  auto length = probe_duration_blocking(input, ctx);
  if (!length) return core::fail(length.error());
  std::string lasts = ", que dura " + clock_text(*length);
  if (from && (*from < 0 || *from >= *length))
    return core::fail(AppError::validation("El inicio del corte (" + start + ") queda fuera del video" + lasts));
  if (to && (*to <= 0 || *to > *length + kCutRounding))
    return core::fail(AppError::validation("El fin del corte (" + end + ") queda fuera del video" + lasts));
  return Cut{from.value_or(0), std::min(to.value_or(*length), *length)};
}

// A stream copy only when the cut starts on a key frame (a copy can start
// nowhere else); otherwise, or when the copy's result is off, a re-encode.
// Both times as input options: an end given after the input would count
// from the cut's start and give a longer clip.
Result<fs::path> trim_video(const fs::path& input, const fs::path& output, const std::string& start,
                            const std::string& end, const core::ToolContext& ctx) {
  auto cut = check_cut_times(input, start, end, ctx);
  if (!cut) return core::fail(cut.error());
  auto plan = plan_trim(input, cut->from, cut->to, ctx);
  if (!plan) return core::fail(plan.error());
  auto run = [&](bool copy) {
    return run_to_file(
        [&](const std::string& out) {
          std::vector<std::string> a{"-y"};
          if (!start.empty()) a.insert(a.end(), {"-ss", start});
          if (!end.empty()) a.insert(a.end(), {"-to", end});
          a.insert(a.end(), {"-i", input.string()});
          if (copy)
            a.insert(a.end(), {"-c", "copy", "-avoid_negative_ts", "make_zero"});
          else
            a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-c:a", "aac", "-b:a", "192k",
                               "-movflags", "+faststart"});
          a.push_back(out);
          return a;
        },
        input, output, "mp4", ctx, std::nullopt, [&](const fs::path& result) { return check_trim_result(*plan, result, ctx); });
  };
  auto done = run(plan->copy);
  if (!done && plan->copy && done.error().kind() == AppError::Kind::Message) done = run(false);
  return done;
}

Result<fs::path> rotate_video(const fs::path& input, const fs::path& output, std::int32_t degrees,
                              const core::ToolContext& ctx) {
  auto filter = rotation_filter(degrees);
  if (!filter) return core::fail(filter.error());
  return run_to_file(
      [&](const std::string& out) {
        return std::vector<std::string>{"-y", "-i", input.string(), "-vf", *filter, "-c:a", "copy", out};
      },
      input, output, "mp4", ctx);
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
      input, output, "mp4", ctx);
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
      input, output, format, ctx);
}

Result<fs::path> add_subtitles(const fs::path& input, const fs::path& subtitles, const fs::path& output, bool burn,
                               const core::ToolContext& ctx) {
  if (!burn)
    return run_to_file(
        [&](const std::string& out) {
          return std::vector<std::string>{"-y", "-i", input.string(), "-i", subtitles.string(), "-c", "copy",
                                          "-c:s", "mov_text", out};
        },
        input, output, "mp4", ctx);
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
        input, output, "mp4", ctx, scratch);
  fs::remove_all(scratch, ec);
  return done;
}

AppError too_many_frames() {
  return AppError::validation(fmt::format(
      "Demasiados frames: el video daría más de {} (usa menos frames por segundo o recorta el video)", kMaxFrames));
}

// The bytes of the regular files directly in `folder`.
std::uintmax_t bytes_in(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    auto size = it->is_regular_file(size_ec) ? fs::file_size(it->path(), size_ec) : 0;
    if (!size_ec) total += size;
  }
  return total;
}

// A frames folder that is there but is no folder, a file or a link that
// leads nowhere, is named as such rather than as the system's "File exists".
Result<void> check_frames_folder(const fs::path& folder) {
  std::error_code ec;
  auto own = fs::symlink_status(folder, ec);
  if (ec || own.type() == fs::file_type::not_found || fs::is_directory(fs::status(folder, ec))) return {};
  if (own.type() == fs::file_type::symlink)
    return core::fail(AppError::validation("La carpeta de los frames es un enlace que no lleva a ninguna carpeta: " +
                                           core::lossy_path_text(folder)));
  return core::fail(AppError::validation("La ruta de los frames no es una carpeta: " + core::lossy_path_text(folder)));
}

// What frames may take: the free space of the folders they pass through,
// less a margin that keeps the disk usable while the run is stopped.
struct FrameBudget {
  std::uintmax_t bytes = 0;
  std::uintmax_t margin = 0;
};

FrameBudget frame_budget(const fs::path& output, const fs::path& scratch) {
  std::uintmax_t free = std::numeric_limits<std::uintmax_t>::max();
  for (const auto* folder : {&output, &scratch})
    if (auto bytes = core::free_bytes(*folder)) free = std::min<std::uintmax_t>(free, *bytes);
  if (free == std::numeric_limits<std::uintmax_t>::max()) return {free, 0};
  const std::uintmax_t margin = std::min<std::uintmax_t>(256u << 20, free / 4);
  return {free - margin, margin};
}

bool low_on_space(const fs::path& output, const fs::path& scratch, std::uintmax_t margin) {
  for (const auto* folder : {&output, &scratch})
    if (auto bytes = core::free_bytes(*folder); bytes && *bytes < margin / 2 + (1u << 20)) return true;
  return false;
}

// FFmpeg renders into our scratch folder; each frame is then published under
// a name that is free, so a file or a link already there is never written
// through nor replaced. The run stops when its frames would take the disk's
// free space, and a run that fails takes back every frame it published. The
// answer names only the frames this run published.
Result<std::vector<fs::path>> extract_frames(const fs::path& input, const fs::path& output, float rate,
                                             const core::ToolContext& ctx) {
  // A video whose length would give too many frames is refused before
  // anything is written; the frame limit below holds when the length lies.
  auto length = probe_duration_blocking(input, ctx);
  if (!length && length.error().kind() == AppError::Kind::Cancelled) return core::fail(length.error());
  if (length && std::ceil(*length * rate) > static_cast<double>(kMaxFrames)) return core::fail(too_many_frames());

  // A folder named by the tool is made anew and held, so that no link put
  // in its place takes the frames elsewhere.
  bool has_extension = core::extension_of(output.string()).has_value();
  if (!has_extension)
    if (auto ok = check_frames_folder(output); !ok) return core::fail(ok.error());
  std::error_code ec;
  if (const fs::path base = has_extension ? output.parent_path() : output; !base.empty()) {
    fs::create_directories(base, ec);
    if (ec) return core::fail(AppError::io(ec));
  }
  auto held = has_extension ? core::OutputFolder::make_new(output.parent_path(), "frames-" + core::uuid_v4())
                            : core::OutputFolder::open(output);
  if (!held) return core::fail(held.error());
  const fs::path folder = held->path();
  auto scratch = core::create_scratch_folder();
  if (!scratch) return core::fail(scratch.error());
  // "%" in the folder would be read as part of the number pattern. The
  // frames carry temp names, so a sweep after a crash takes them too.
  std::string pattern;
  for (char c : scratch->string()) {
    pattern += c;
    if (c == '%') pattern += '%';
  }
  pattern += "/.lm-f%07d";
  const FrameBudget budget = frame_budget(folder, *scratch);
  std::atomic<bool> over_budget = false;
  core::ToolContext watched = ctx;
  watched.cancelled = [&] { return over_budget.load() || ctx.is_cancelled(); };
  auto ran = run_ffmpeg({"-y", "-nostats", "-progress", "pipe:1", "-stats_period", "0.2", "-i", input.string(), "-vf",
                         "fps=" + rate_text(rate), "-q:v", "2", "-frames:v", std::to_string(kMaxFrames + 1), "-f",
                         "image2", "-c:v", "mjpeg", pattern},
                        input, watched, std::nullopt, [&](std::string_view line) {
                          if (line.starts_with("progress=") && bytes_in(*scratch) > budget.bytes) over_budget = true;
                        });
  if (!ran && !ctx.is_cancelled() &&
      (over_budget || bytes_in(*scratch) > budget.bytes || low_on_space(folder, *scratch, budget.margin)))
    ran = core::fail(AppError::msg(core::kDiskFullText));
  std::vector<fs::path> rendered;
  if (ran) {
    for (fs::directory_iterator it(*scratch, ec), end; !ec && it != end; it.increment(ec))
      if (core::is_temp_name(it->path().filename().string())) rendered.push_back(it->path());
    if (ec) ran = core::fail(AppError::io(ec));
    std::sort(rendered.begin(), rendered.end());
  }
  if (ran && rendered.size() > kMaxFrames) ran = core::fail(too_many_frames());
  if (ran && rendered.empty()) ran = core::fail(AppError::msg("No se extrajo ningún frame"));
  std::vector<core::Published> placed;
  for (std::size_t i = 0; ran && i < rendered.size(); ++i) {
    if (ctx.is_cancelled()) ran = core::fail(AppError::cancelled());
    else if (auto moved = core::publish_file(rendered[i], *held, fmt::format("frame_{:04}.jpg", i + 1),
                                             core::OnTaken::FreeName))
      placed.push_back(std::move(*moved));
    else
      ran = core::fail(moved.error());
  }
  core::discard_temp(*scratch);
  if (!ran) {
    for (const auto& frame : placed) core::take_back(frame.path, frame.id);
    return core::fail(ran.error());
  }
  std::vector<fs::path> paths;
  for (auto& frame : placed) paths.push_back(std::move(frame.path));
  return paths;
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
    // Checked before it is copied or handed to FFmpeg: a subtitle file of a
    // whole film is a few hundred KB.
    auto size = fs::file_size(subs, ec);
    if (ec) return core::fail(AppError::io(ec));
    if (size > kMaxSubtitleBytes)
      return core::fail(AppError::validation("El archivo de subtítulos es demasiado grande (máximo 5 MB)"));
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
