// Whether a yt-dlp executable offers browser impersonation, asked through its
// --help once and kept per executable.
#include "downloads/providers/features.h"

#include <chrono>
#include <mutex>

#include "downloads/providers/address_rules.h"
#include "downloads/registry.h"

namespace lumanto::downloads {

namespace fs = std::filesystem;

YtDlpFeatures yt_dlp_features(DownloadsState& state, const fs::path& ytdlp) {
  {
    std::lock_guard lock(state.impersonate_mutex);
    if (auto it = state.impersonate_support.find(ytdlp.string()); it != state.impersonate_support.end())
      return {it->second};
  }
  auto options = yt_dlp_command(ytdlp);
  options.args.emplace_back("--help");
  options.timeout = std::chrono::seconds(30);
  auto r = core::run_process(options);
  bool supported = r && r->success() && r->stdout_text.find("--impersonate") != std::string::npos;
  std::lock_guard lock(state.impersonate_mutex);
  state.impersonate_support[ytdlp.string()] = supported;
  return {supported};
}

}  // namespace lumanto::downloads
