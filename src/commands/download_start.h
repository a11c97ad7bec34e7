#pragma once
// Starting a media download from a command: the download start itself and
// the download slugs that the video and music tool commands hand over.
#include <memory>
#include <string_view>

#include "commands/dispatcher.h"
#include "downloads/downloads.h"

namespace lumanto::app {
class Connectivity;
}

namespace lumanto::commands {

// Tool slugs that name a download rather than a tool; letter case counts.
inline bool is_download_slug(std::string_view slug) { return slug.starts_with("download-"); }

// Checks the connection again first (a wait on the network), then creates
// the job; a refusal is the download error's text.
core::Result<downloads::DownloadJob> start_download(const std::shared_ptr<downloads::DownloadsState>& state,
                                                    app::Connectivity& connectivity, Context& ctx,
                                                    const downloads::StartMediaDownloadRequest& request);

// A tool command's download slug: the download of `url` to the download
// folder, answered as {"job_id": the download's id}.
core::Result<Json> start_tool_download(const std::shared_ptr<downloads::DownloadsState>& state,
                                       app::Connectivity& connectivity, Context& ctx, const std::string& slug,
                                       const std::string& url);

}  // namespace lumanto::commands
