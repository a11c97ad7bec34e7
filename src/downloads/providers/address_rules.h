#pragma once
// The yt-dlp provider's address rules, the arguments every run carries and
// the reading of its errors.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/process.h"
#include "downloads/job.h"
#include "downloads/providers/features.h"

namespace lumanto::downloads {

// Where a run's cookies come from.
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

void yt_dlp_common_args(std::vector<std::string>& args, std::string_view address,
                        const std::optional<MediaCookieSource>& cookies, const YtDlpFeatures& features);
DownloadErrorCode classify_yt_dlp_error(const std::optional<std::string>& stderr_text);
std::optional<std::string> first_error_line(std::string_view text);

// A yt-dlp command: no user or system configuration, UTF-8 output.
core::ProcessOptions yt_dlp_command(const std::filesystem::path& ytdlp);

}  // namespace lumanto::downloads
