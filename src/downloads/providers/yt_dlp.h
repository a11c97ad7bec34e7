#pragma once
// The yt-dlp provider: address rules and the arguments every run carries,
// the media cookies, the metadata probe, the download process and the
// address probe with its playlist listing.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "downloads/job.h"
#include "downloads/progress.h"

namespace lumanto::downloads {

struct DownloadsState;

// ---- Address rules ----

struct CookieFile {
  std::filesystem::path path;
  bool operator==(const CookieFile&) const = default;
};
struct CookieBrowser {
  std::string name;  // "firefox", "edge", "chrome"
  bool operator==(const CookieBrowser&) const = default;
};
using MediaCookieSource = std::variant<CookieFile, CookieBrowser>;

// Site tests read the address's host, so a site named in a query changes nothing.
bool is_instagram_url(std::string_view address);
bool is_facebook_url(std::string_view address);
bool is_youtube_url(std::string_view address);
std::string normalize_media_url(std::string_view address);

// What the run's executable offers: browser impersonation is asked for only
// when its --help lists it.
struct YtDlpFeatures {
  bool impersonate = false;
};
void yt_dlp_common_args(std::vector<std::string>& args, std::string_view address,
                        const std::optional<MediaCookieSource>& cookies, const YtDlpFeatures& features);
DownloadErrorCode classify_yt_dlp_error(const std::optional<std::string>& stderr_text);
std::optional<std::string> first_error_line(std::string_view text);

// A yt-dlp command: no user or system configuration, UTF-8 output.
core::ProcessOptions yt_dlp_command(const std::filesystem::path& ytdlp);
YtDlpFeatures yt_dlp_features(DownloadsState& state, const std::filesystem::path& ytdlp);

// ---- Media cookies ----

struct MediaCookiesStatus {
  bool has_cookies = false;
  bool has_session = false;
  std::optional<std::string> path;
};
Json to_json(const MediaCookiesStatus& status);

std::expected<std::filesystem::path, std::string> media_cookies_path();
bool cookies_file_has_session(const std::filesystem::path& path);
MediaCookiesStatus media_cookies_status();

// The cookie source for one run, after test runs; absent for other sites.
// `cancelled` ends a test run at once (a download's cancel).
std::optional<MediaCookieSource> choose_media_cookies(DownloadsState& state, const std::filesystem::path& ytdlp,
                                                      std::string_view address,
                                                      const std::function<bool()>& cancelled = {});
// The stored file of a choice is handed to yt-dlp as a private copy (it
// rewrites what it is given); the copy goes with this object.
class CookieCopy {
 public:
  CookieCopy() = default;
  explicit CookieCopy(std::optional<MediaCookieSource> source);
  ~CookieCopy();
  CookieCopy(CookieCopy&& other) noexcept;
  CookieCopy& operator=(CookieCopy&&) = delete;
  CookieCopy(const CookieCopy&) = delete;
  const std::optional<MediaCookieSource>& source() const { return source_; }

 private:
  std::optional<MediaCookieSource> source_;
  std::optional<std::filesystem::path> copy_;
};

// Copies a chosen file over the stored one (0600 in a 0700 folder).
DownloadResult<MediaCookiesStatus> store_media_cookies_file(DownloadsState& state, const std::string& chosen);
DownloadResult<MediaCookiesStatus> capture_firefox_cookies_job(DownloadsState& state);
void clear_media_cookies(DownloadsState& state);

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

// ---- Download process ----

DownloadResult<std::filesystem::path> run_yt_dlp_download(DownloadsState& state, const std::string& job_id,
                                                          std::string_view source_address, DownloadKind kind,
                                                          const std::filesystem::path& job_folder,
                                                          const std::optional<std::string>& quality,
                                                          DownloadProgressContext ctx);
std::string video_format_selector(const std::optional<std::string>& quality);
// Finished files only, largest first: no hidden names and none of yt-dlp's
// part, fragment or temporary files.
std::vector<std::filesystem::path> collect_output_candidates(const std::filesystem::path& folder);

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
