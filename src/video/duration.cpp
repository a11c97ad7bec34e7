/*
 * Finds the length of a video in seconds by running external tools, and parses the time texts
 * involved. probe_duration_blocking asks the ffprobe next to ffmpeg first and falls back to the
 * Duration line of ffmpeg's own report. Both results must be finite and above zero. parse_cut_time
 * stands apart, with stricter digit rules of its own, and accepts zero and negative times.
 */
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "core/external_run.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "video/probe.h"
#include "video/video.h"

namespace lumanto::video {

namespace fs = std::filesystem;
using core::AppError;
using core::Result;

// A plain decimal number read whole: optional sign, digits, fraction, exponent.
std::optional<double> read_decimal(std::string_view s) {
  // The text is scanned in full before strtod sees it, because strtod would also take "inf" or
  // hexadecimal and quietly stop at trailing text. "5.", ".5" and "1e3" pass; "1e", "." and "5s"
  // do not.
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
    i = j;
  }
  if (i != s.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise.
  std::string text(s);
  errno = 0;
  // A number too large, such as "1e999", comes back as infinity, so callers have to test the
  // range; the duration parsers do it with valid().
  return std::strtod(text.c_str(), nullptr);
}

namespace {

bool valid(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

Result<core::ProcessResult> run_captured(const fs::path& program, std::vector<std::string> args, std::string_view name,
                                         const core::ToolContext& ctx) {
  core::ExternalRun run;
  run.program = program;
  run.args = std::move(args);
  run.capture = true;
  run.name = std::string(name);
  run.time_limit = std::chrono::minutes(2);
  // An I/O error gets the tool's name in front so that the message says which program failed;
  // other errors pass through unchanged. The program's own exit result is left for the caller to
  // judge.
  auto done = core::run_external(run, ctx);
  if (!done && done.error().kind() == AppError::Kind::Io)
    return core::fail(AppError::msg(fmt::format("{}: {}", name, done.error().text())));
  return done;
}

std::optional<fs::path> ffprobe_beside(const fs::path& ffmpeg) {
  // With an error code, a path that can't be examined counts as absent instead of throwing.
  std::error_code ec;
  for (const char* name : {"ffprobe.exe", "ffprobe"})
    if (fs::path probe = ffmpeg.parent_path() / name; fs::is_regular_file(probe, ec)) return probe;
  return std::nullopt;
}

std::optional<double> parse_duration_seconds(std::string_view text) {
  auto v = read_decimal(core::trim_ascii(text));
  if (!v || !valid(*v)) return std::nullopt;
  return v;
}

std::optional<double> duration_from_report(std::string_view report) {
  std::size_t pos = 0;
  while (pos <= report.size()) {
    std::size_t nl = report.find('\n', pos);
    std::string_view line = report.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // After a last line without a newline, pos goes one past the end, which stops the loop.
    pos = nl == std::string_view::npos ? report.size() + 1 : nl + 1;
    auto at = line.find("Duration:");
    if (at == std::string_view::npos) continue;
    // Skips the 9 characters of "Duration:" and cuts at the first comma: "Duration: 00:01:30.50,
    // start: 0.0" leaves "00:01:30.50", which gives 0 * 3600 + 1 * 60 + 30.5 = 90.5.
    std::string_view rest = line.substr(at + 9);
    rest = core::trim_ascii(rest.substr(0, rest.find(',')));
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
      auto colon = rest.find(':', start);
      pieces.push_back(rest.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    if (pieces.size() == 3) {
      auto h = read_decimal(pieces[0]), m = read_decimal(pieces[1]), s = read_decimal(pieces[2]);
      // An unreadable or zero time does not end the search; a later line may still hold a usable
      // one.
      if (!h || !m || !s) continue;
      double total = *h * 3600 + *m * 60 + *s;
      if (valid(total)) return total;
      continue;
    }
    if (auto v = parse_duration_seconds(rest)) return v;
  }
  return std::nullopt;
}

std::optional<double> parse_cut_time(std::string_view text) {
  text = core::trim_ascii(text);
  // The sign is taken off first and applied to the total, so "-1:30" is -90 and not -60 + 30.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    auto colon = text.find(':', start);
    pieces.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() > 3) return std::nullopt;
  // From 1 to 9 digits, which keeps the whole-number sums below exact in a double.
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The last piece: seconds with an optional fraction; before it, in the
  // clock forms, minutes and seconds below 60 and hours of any size.
  std::string_view last = pieces.back();
  auto dot = last.find('.');
  std::string_view whole = last.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
  // A dot needs digits after it, so "5." is refused. ".5" is accepted on its own, but "1:.5" is
  // not.
  if (dot != std::string_view::npos && !digits(fraction)) return std::nullopt;
  if (!digits(whole) && !(whole.empty() && !fraction.empty() && pieces.size() == 1)) return std::nullopt;
  double seconds = 0;
  for (char c : whole) seconds = seconds * 10 + (c - '0');
  double scale = 0.1;
  for (char c : fraction) seconds += (c - '0') * scale, scale /= 10;
  if (pieces.size() > 1) {
    // The limit of 60 holds just in the clock forms: "75" is 75 seconds, while "1:75" is refused.
    if (whole.size() > 2 || seconds >= 60) return std::nullopt;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      // The piece next to the last is minutes and one before it is hours: "1:02:03.5" adds 3600
      // and 120 to 3.5, giving 3723.5.
      bool minutes = i + 2 == pieces.size();
      if (!digits(pieces[i]) || (minutes && pieces[i].size() > 2)) return std::nullopt;
      double v = 0;
      for (char c : pieces[i]) v = v * 10 + (c - '0');
      if (minutes && v >= 60) return std::nullopt;
      seconds += v * (minutes ? 60 : 3600);
    }
  }
  return negative ? -seconds : seconds;
}

Result<double> probe_duration_blocking(const fs::path& video, const core::ToolContext& ctx) {
  std::error_code ec;
  if (video.empty() || !fs::is_regular_file(video, ec))
    return core::fail(AppError::validation("No se encontró el video: " + core::lossy_path_text(video)));
  auto ffmpeg = resolve_ffmpeg_executable();
  if (!ffmpeg) return core::fail(ffmpeg.error());
  if (auto probe = ffprobe_beside(*ffmpeg)) {
    auto done = run_captured(*probe,
                             {"-v", "error", "-show_entries", "format=duration", "-of",
                              "default=noprint_wrappers=1:nokey=1", video.string()},
                             "ffprobe", ctx);
    // Failing to run ffprobe at all ends the probe here. A bad exit or unusable output, such as
    // "N/A", goes on to ffmpeg instead.
    if (!done) return core::fail(done.error());
    if (done->success())
      if (auto v = parse_duration_seconds(core::to_utf8_lossy(done->stdout_text))) return *v;
  }
  // Given an input and no output, ffmpeg prints its report to stderr and exits with an error, so
  // success() is not tested here.
  auto done = run_captured(*ffmpeg, {"-hide_banner", "-i", video.string()}, "ffmpeg", ctx);
  if (!done) return core::fail(done.error());
  if (auto v = duration_from_report(core::to_utf8_lossy(done->stderr_text))) return *v;
  return core::fail(AppError::msg("No se pudo leer la duración del video. ¿Está instalado FFmpeg?"));
}

Result<double> probe_duration_of(std::string_view path_text) {
  return probe_duration_blocking(rebuild_path(core::trim_ascii(path_text)));
}

}  // namespace lumanto::video
