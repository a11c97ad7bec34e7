#pragma once
// The media cookies: the one stored file of Instagram and Facebook runs, its
// pick, capture and removal, and the cookie source each run is given.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "downloads/job.h"
#include "downloads/providers/address_rules.h"

namespace lumanto::downloads {

struct DownloadsState;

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

}  // namespace lumanto::downloads
