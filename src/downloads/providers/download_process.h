#pragma once
// One yt-dlp download into a job's scratch folder, and what counts as the
// file it produced.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/job.h"
#include "downloads/progress.h"

namespace lumanto::downloads {

struct DownloadsState;

DownloadResult<std::filesystem::path> run_yt_dlp_download(DownloadsState& state, const std::string& job_id,
                                                          std::string_view source_address, DownloadKind kind,
                                                          const std::filesystem::path& job_folder,
                                                          const std::optional<std::string>& quality,
                                                          DownloadProgressContext ctx);
std::string video_format_selector(const std::optional<std::string>& quality);
// Finished files only, largest first: no hidden names and none of yt-dlp's
// part, fragment or temporary files.
std::vector<std::filesystem::path> collect_output_candidates(const std::filesystem::path& folder);

}  // namespace lumanto::downloads
