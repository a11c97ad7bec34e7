/*
 * Follows yt-dlp's output and carries it into the job. parse_progress_line reads one line by
 * patterns and gives a step, or nothing when the line tells no progress; apply_download_progress
 * writes such a step to the job through the registry. The download itself fills the bar from 5 to
 * 80, and merging and audio extraction stand at 86, above that range. mark_download_converting
 * sends steps that do not come from a line down the same path.
 */
#include "downloads/progress.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "core/text.h"
#include "downloads/registry.h"

namespace lumanto::downloads {

namespace {

// Built on first use, shared by every run.
const RE2& merger_re() {
  static const RE2 re(R"((?i)\[Merger\]|Merging formats)");
  return re;
}
// Only yt-dlp's audio extraction converts: a "[download] Destination: …mp3"
// line of a source that already is MP3 must not freeze the job at converting.
const RE2& extract_audio_re() {
  static const RE2 re(R"((?i)\[ExtractAudio\])");
  return re;
}
const RE2& percent_re() {
  static const RE2 re(R"((?i)\[download\]\s+(\d+(?:\.\d+)?)%)");
  return re;
}
const RE2& percent_of_size_re() {
  // The tilde marks an estimated size. A line whose size does not fit this pattern can still match
  // percent_re, so it moves the bar without giving byte counts.
  static const RE2 re(R"((?i)\[download\]\s+(\d+(?:\.\d+)?)%\s+of\s+~?\s*([\d.]+[KMG]?i?B))");
  return re;
}
const RE2& speed_re() {
  static const RE2 re(R"((?i)at\s+([\d.]+[KMG]?i?B)/s)");
  return re;
}
const RE2& eta_re() {
  static const RE2 re(R"((?i)ETA\s+(\d+):(\d+)(?::(\d+))?)");
  return re;
}

std::uint64_t saturate(double v) {
  // Written as a negation so that NaN gives 0 too. Converting a double outside the range of the
  // integer is undefined, hence both tests before the cast.
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::optional<double> read_double(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be a number: the patterns let "1.2.3" through, and it is refused here.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::uint64_t read_u64_or_zero(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number too large for 64 bits also gives 0, not the maximum.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

}  // namespace

std::optional<std::uint64_t> parse_size_bytes(std::string_view text) {
  std::string_view s = core::trim(text);
  struct Unit {
    std::string_view suffix;
    double factor;
  };
  // "B" has to come last because the other suffixes end in it: tried first, "10KiB" would leave
  // "10Ki", which is no number. GB and GiB share one factor, and case counts. "1.5MiB" gives
  // 1572864.
  static constexpr Unit kUnits[] = {{"GiB", 1073741824.0}, {"GB", 1073741824.0}, {"MiB", 1048576.0},
                                    {"MB", 1048576.0},     {"KiB", 1024.0},      {"KB", 1024.0},
                                    {"B", 1.0}};
  for (auto& u : kUnits) {
    if (!s.ends_with(u.suffix)) continue;
    auto number = read_double(core::trim(s.substr(0, s.size() - u.suffix.size())));
    if (!number) return std::nullopt;
    return saturate(*number * u.factor);
  }
  return std::nullopt;
}

std::optional<DownloadProgressStep> parse_progress_line(std::string_view line) {
  re2::StringPiece in(line.data(), line.size());
  // Tested before the percentage, so a line that names the merger is a change of phase whatever
  // else it holds.
  if (RE2::PartialMatch(in, merger_re())) return DownloadProgressStep{DownloadStatus::Merging, 86, "Uniendo pistas"};
  if (RE2::PartialMatch(in, extract_audio_re()))
    return DownloadProgressStep{DownloadStatus::Converting, 86, "Convirtiendo"};

  std::optional<float> p;
  std::string pct, size;
  if (RE2::PartialMatch(in, percent_re(), &pct)) {
    float v = 0;
    auto [end, ec] = std::from_chars(pct.data(), pct.data() + pct.size(), v);
    if (ec == std::errc() && end == pct.data() + pct.size()) p = v;
  }
  DownloadProgressStep step;
  if (RE2::PartialMatch(in, percent_of_size_re(), &pct, &size)) {
    float v = 0;
    auto [end, ec] = std::from_chars(pct.data(), pct.data() + pct.size(), v);
    if (ec == std::errc() && end == pct.data() + pct.size()) p = v;
    step.total_bytes = parse_size_bytes(size);
    // The line gives no count of received bytes, so it is worked out: 50% of 10MiB gives 5242880.
    if (p && step.total_bytes)
      step.downloaded_bytes = saturate(static_cast<double>(*p) / 100.0 * static_cast<double>(*step.total_bytes));
  }
  std::string speed;
  if (RE2::PartialMatch(in, speed_re(), &speed)) step.speed_bytes_per_second = parse_size_bytes(speed);
  std::string a, b, c;
  if (RE2::PartialMatch(in, eta_re(), &a, &b, &c)) {
    std::uint64_t x = read_u64_or_zero(a), y = read_u64_or_zero(b);
    // With two numbers the third group comes back empty: 01:30 is 90 seconds, while 01:02:03 is
    // 3600 + 120 + 3 = 3723. Huge values stop at the maximum instead of wrapping.
    step.eta_seconds = c.empty() ? sat_add(sat_mul(x, 60), y)
                                 : sat_add(sat_add(sat_mul(x, 3600), sat_mul(y, 60)), read_u64_or_zero(c));
  }
  // Without a percentage the line is dropped, even if a speed or a remaining time was read.
  if (!p) return std::nullopt;
  float clamped = std::min(std::max(*p, 0.0f), 100.0f);
  step.status = DownloadStatus::Downloading;
  // Maps 0 to 100% onto 5 to 80: 40% gives 35, and 100% gives 80, which leaves room for the later
  // phases.
  step.progress = std::min(clamped / 100.0f * 75.0f + 5.0f, 80.0f);
  step.phase_label = "Descargando";
  return step;
}

std::optional<DownloadJob> apply_download_progress(DownloadProgressContext& ctx, const DownloadProgressStep& step) {
  return update_download_job(ctx.state, ctx.host, ctx.job_id, [&](DownloadJob& job) {
    // A late line of output must not turn a cancelling job back into a downloading one.
    if (job.status == DownloadStatus::Cancelling) return;
    job.status = step.status;
    job.progress = step.progress;
    job.phase_label = step.phase_label;
    // The four measures are replaced only when the step has them, so a line without a size keeps
    // the last known one.
    if (step.downloaded_bytes) job.downloaded_bytes = step.downloaded_bytes;
    if (step.total_bytes) job.total_bytes = step.total_bytes;
    if (step.speed_bytes_per_second) job.speed_bytes_per_second = step.speed_bytes_per_second;
    if (step.eta_seconds) job.eta_seconds = step.eta_seconds;
  });
}

void mark_download_converting(DownloadProgressContext& ctx, DownloadStatus status, float progress,
                              std::string phase_label) {
  // Looks at the recorded request, whereas apply_download_progress looks at the job's status;
  // either one keeps the new phase from being written.
  if (is_download_cancel_requested(ctx.state, ctx.job_id)) return;
  DownloadProgressStep step{status, progress, std::move(phase_label)};
  apply_download_progress(ctx, step);
}

}  // namespace lumanto::downloads
