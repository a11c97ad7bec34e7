// One yt-dlp download into the job's scratch folder: the command line from
// kind, site and quality, its lines as progress, cancel by killing the whole
// process group, and what counts as the produced file.
#include <algorithm>

#include "components/components.h"
#include "core/text.h"
#include "downloads/providers/cookies.h"
#include "downloads/providers/download_process.h"
#include "downloads/registry.h"

namespace lumanto::downloads {

namespace fs = std::filesystem;

namespace {

// yt-dlp's max-downloads stop: the one file it was asked for is complete.
constexpr int kMaxDownloadsReached = 101;

// Leftovers of a transfer that did not finish are never an output.
bool is_unfinished_name(std::string_view name) {
  return name.ends_with(".part") || name.ends_with(".ytdl") || name.ends_with(".temp") ||
         name.find(".part-Frag") != std::string_view::npos;
}

// "%" in the folder part would be read as template syntax.
std::string escape_template_folder(const std::string& folder) {
  std::string out;
  for (char c : folder) {
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out;
}

DownloadResult<void> convert_to_mp3(DownloadsState& state, const fs::path& ffmpeg, const fs::path& input,
                                    const fs::path& output, const std::function<bool()>& cancelled) {
  auto options = components::external_tool_command(ffmpeg);
  options.args = {"-y", "-i", input.string(), "-vn", "-acodec", "libmp3lame", "-q:a", "2", output.string()};
  options.capture_limit = 64 * 1024;
  options.timeout = state.limits.ffmpeg;
  options.cancelled = cancelled;
  auto r = core::run_process(options);
  if (!r) return fail(DownloadErrorCode::free(r.error().text()));
  if (r->cancelled) return fail(DownloadErrorCode::Code::Cancelled);
  if (!r->success()) return fail(DownloadErrorCode::Code::FfmpegFailed);
  return {};
}

}  // namespace

std::string video_format_selector(const std::optional<std::string>& quality) {
  std::string q = core::ascii_lower(core::trim(quality.value_or("best")));
  if (q == "2160" || q == "4k") return "bv*[height<=2160]+ba/b";
  if (q == "1440") return "bv*[height<=1440]+ba/b";
  if (q == "1080" || q == "fhd") return "bv*[height<=1080]+ba/b";
  if (q == "720" || q == "hd") return "bv*[height<=720]+ba/b";
  if (q == "480") return "bv*[height<=480]+ba/b";
  if (q == "360") return "bv*[height<=360]+ba/b";
  return "bv*+ba/b";
}

std::vector<fs::path> collect_output_candidates(const fs::path& folder) {
  struct Found {
    fs::path path;
    std::uintmax_t size;
  };
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(".") || is_unfinished_name(name)) continue;
    std::error_code e2;
    if (!fs::is_regular_file(it->path(), e2)) continue;
    std::uintmax_t size = fs::file_size(it->path(), e2);
    found.push_back({it->path(), e2 ? 0 : size});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.size > b.size; });
  std::vector<fs::path> out;
  for (auto& f : found) out.push_back(std::move(f.path));
  return out;
}

DownloadResult<fs::path> run_yt_dlp_download(DownloadsState& state, const std::string& job_id,
                                             std::string_view source_address, DownloadKind kind,
                                             const fs::path& job_folder, const std::optional<std::string>& quality,
                                             DownloadProgressContext ctx) {
  using components::ComponentId;
  std::string canonical = normalize_media_url(source_address);
  auto ytdlp = components::verify_component(ComponentId::of(ComponentId::Kind::YtDlp));
  if (!ytdlp) return fail(DownloadErrorCode::Code::ComponentMissing);
  auto ffmpeg = components::find_external_tool(ComponentId::of(ComponentId::Kind::Ffmpeg));
  auto cancelled = [&state, &job_id] { return is_download_cancel_requested(state, job_id); };
  CookieCopy cookies(choose_media_cookies(state, ytdlp->executable_path, canonical, cancelled));

  auto options = yt_dlp_command(ytdlp->executable_path);
  auto& args = options.args;
  for (auto a : {"--no-warnings", "--newline", "--progress", "--retries", "3", "--fragment-retries", "3", "-o"})
    args.emplace_back(a);
  args.push_back(escape_template_folder(job_folder.string()) + "/media.%(ext)s");
  if (is_instagram_url(canonical)) {
    for (auto a : {"--yes-playlist", "--match-filters", "vcodec!=none", "--ignore-no-formats-error",
                   "--max-downloads", "1"})
      args.emplace_back(a);
  } else {
    args.emplace_back("--no-playlist");
  }
  yt_dlp_common_args(args, canonical, cookies.source(), yt_dlp_features(state, ytdlp->executable_path));
  std::optional<std::string> ffmpeg_dir;
  if (ffmpeg && ffmpeg->executable_path.has_parent_path())
    ffmpeg_dir = ffmpeg->executable_path.parent_path().string();
  if (kind == DownloadKind::MediaVideo) {
    for (auto a : {std::string("-f"), video_format_selector(quality), std::string("--merge-output-format"),
                   std::string("mp4")})
      args.push_back(a);
    if (ffmpeg_dir) {
      args.emplace_back("--ffmpeg-location");
      args.push_back(*ffmpeg_dir);
    }
  } else if (kind == DownloadKind::MediaAudio && ffmpeg) {
    if (ffmpeg_dir) {
      args.emplace_back("--ffmpeg-location");
      args.push_back(*ffmpeg_dir);
    }
    for (auto a : {"-x", "--audio-format", "mp3", "--audio-quality", "0"}) args.emplace_back(a);
  } else if (kind == DownloadKind::MediaAudio) {
    args.emplace_back("-f");
    args.emplace_back("bestaudio/best");
  } else {
    return fail(DownloadErrorCode::Code::InvalidUrl);
  }
  args.push_back(canonical);

  if (!cancelled()) apply_download_progress(ctx, {DownloadStatus::Downloading, 5, "Descargando"});

  std::optional<std::string> last_error;
  auto on_line = [&](std::string_view line) {
    // A line that isn't UTF-8 is lost whole, as the readers drop it.
    if (!core::is_valid_utf8(line) || cancelled()) return;
    bool is_error = line.find("ERROR:") != std::string_view::npos || line.starts_with("ERROR");
    if (is_error) {
      std::string lower = core::ascii_lower(line);
      if (lower.find("no video formats found") == std::string::npos &&
          lower.find("requested format is not available") == std::string::npos)
        last_error = std::string(line);
    }
    if (auto step = parse_progress_line(line); step && !cancelled()) apply_download_progress(ctx, *step);
  };
  options.on_stdout_line = on_line;
  options.on_stderr_line = on_line;
  options.capture_limit = 0;
  // Polled while yt-dlp runs, silent or not; a cancel ends its whole group.
  options.cancelled = cancelled;
  auto run = core::run_process(options);
  if (!run) return fail(DownloadErrorCode::free(run.error().text()));
  if (run->cancelled || cancelled()) return fail(DownloadErrorCode::Code::Cancelled);

  auto candidates = collect_output_candidates(job_folder);
  bool exit_accepted = run->exit_code == 0 || run->exit_code == kMaxDownloadsReached;
  if (candidates.empty() || !exit_accepted) {
    if (exit_accepted) return fail(DownloadErrorCode::free("yt-dlp no generó archivo"));
    return fail(classify_yt_dlp_error(last_error));
  }
  fs::path produced = candidates.front();
  if (kind != DownloadKind::MediaAudio || !ffmpeg) return produced;
  std::string ext = produced.extension().string();
  if (core::iequals_ascii(ext, ".mp3")) return produced;

  mark_download_converting(ctx, DownloadStatus::Converting, 85, "Convirtiendo a MP3");
  fs::path converted = job_folder / "converted.mp3";
  if (auto r = convert_to_mp3(state, ffmpeg->executable_path, produced, converted, cancelled); !r)
    return fail(r.error());
  return converted;
}

}  // namespace lumanto::downloads
