#pragma once
// What yt-dlp says about an address: its JSON read strictly, the metadata a
// job is named after, and the address probe with its playlist listing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "downloads/job.h"

namespace lumanto::downloads {

struct DownloadsState;

// ---- Metadata probe ----

struct YtDlpJson {
  std::optional<std::string> id, title, uploader, channel;
  std::optional<double> duration;
  std::optional<std::string> extractor, thumbnail, webpage_url, url, type;
  std::optional<std::vector<YtDlpJson>> entries;
  std::optional<std::uint64_t> playlist_count;
};
std::optional<YtDlpJson> parse_yt_dlp_json(std::string_view text);

struct MediaMetadata {
  std::optional<double> duration;
  std::optional<std::string> id, title, uploader, extractor, thumbnail;
};
// Canonical address, cookies, one yt-dlp run with a time limit.
// `cancelled` ends the run at once (a download's cancel): DOWNLOAD_CANCELLED.
DownloadResult<MediaMetadata> probe_media_metadata(DownloadsState& state, std::string_view address,
                                                   const std::function<bool()>& cancelled = {});
// The probe's reading of yt-dlp's standard output.
std::optional<MediaMetadata> metadata_from_output(std::string_view stdout_text);

// ---- Address probe ----

struct MediaPlaylistEntry {
  std::string id, title, url;
  std::optional<double> duration;
  std::optional<std::string> thumbnail, uploader;
};
struct MediaProbeResult {
  std::optional<std::string> title, uploader;
  std::optional<double> duration;
  std::optional<std::string> extractor, id, thumbnail;
  bool playlist_detected = false;
  std::optional<std::string> playlist_title;
  std::vector<MediaPlaylistEntry> playlist_entries;
  std::optional<std::uint64_t> playlist_total;
  bool playlist_truncated = false;
};
Json to_json(const MediaProbeResult& result);
DownloadResult<MediaProbeResult> probe_media_with_ytdlp(DownloadsState& state, std::string_view address);

}  // namespace lumanto::downloads
