#pragma once
// What a yt-dlp executable offers, asked once per executable.
#include <filesystem>

namespace lumanto::downloads {

struct DownloadsState;

// Browser impersonation is asked for only when the executable's --help lists it.
struct YtDlpFeatures {
  bool impersonate = false;
};
YtDlpFeatures yt_dlp_features(DownloadsState& state, const std::filesystem::path& ytdlp);

}  // namespace lumanto::downloads
