#pragma once
// yt-dlp's output lines as progress steps of a job.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "downloads/job.h"

namespace lumanto::downloads {

struct DownloadsState;

struct DownloadProgressStep {
  DownloadStatus status = DownloadStatus::Downloading;
  float progress = 0;
  std::string phase_label;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> speed_bytes_per_second;
  std::optional<std::uint64_t> eta_seconds;
};

// Where one yt-dlp run publishes its steps.
struct DownloadProgressContext {
  DownloadsState& state;
  core::Host& host;
  std::string job_id;
};

std::optional<DownloadProgressStep> parse_progress_line(std::string_view line);
// "12.5MiB" and the like (1024-based, exact letter case), saturating.
std::optional<std::uint64_t> parse_size_bytes(std::string_view text);

std::optional<DownloadJob> apply_download_progress(DownloadProgressContext& ctx, const DownloadProgressStep& step);
// A phase the run sets itself; nothing while a cancel is requested.
void mark_download_converting(DownloadProgressContext& ctx, DownloadStatus status, float progress,
                              std::string phase_label);

}  // namespace lumanto::downloads
