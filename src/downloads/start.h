#pragma once
// Starting a download, the folder it goes to, its manager (two runs at a
// time) and the run that carries it from the queue to a file in place.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/host.h"
#include "core/network_view.h"
#include "core/runtime.h"
#include "downloads/job.h"
#include "downloads/registry.h"

namespace lumanto::downloads {

struct StartMediaDownloadRequest {
  std::string tool_slug;
  std::string url;
  std::optional<std::string> output_directory;
  std::optional<std::string> video_quality;
};
// Unknown keys are ignored; a wrong type or a missing slug or url is an error text.
std::expected<StartMediaDownloadRequest, std::string> read_start_request(const Json& value);

DownloadKind kind_for_slug(std::string_view slug);

// Refused as offline when `network` has no internet and is offline or unknown.
DownloadResult<DownloadJob> create_download_job(std::shared_ptr<DownloadsState> state, core::Host& host,
                                                core::Runtime& runtime, const StartMediaDownloadRequest& request,
                                                const core::NetworkView& network);

DownloadResult<std::filesystem::path> resolve_download_dir(const std::optional<std::string>& folder);
DownloadResult<std::filesystem::path> choose_output_dir(const std::filesystem::path& default_dir,
                                                        const std::optional<std::filesystem::path>& preferred);
DownloadResult<std::filesystem::path> ensure_writable_dir(const std::filesystem::path& dir);

struct DownloadInputs {
  std::string job_id;
  std::string source_url;
  DownloadKind kind = DownloadKind::MediaVideo;
  std::filesystem::path folder;
  std::optional<std::string> video_quality;
};

// Waits for a slot on 400 ms timers (no thread held), runs the body on the
// blocking pool, frees the slot on every path.
void run_download_manager(std::shared_ptr<DownloadsState> state, core::Host& host, core::Runtime& runtime,
                          DownloadInputs inputs);

DownloadResult<void> run_media_download_job(DownloadsState& state, core::Host& host, const DownloadInputs& inputs);

// The name of the note in a job folder that holds the reserved file's path.
inline constexpr std::string_view kReservationNote = ".reservation";

// For a job the start-up marked interrupted: its empty reservation in the
// download folder (the one its job folder's note names) and its job folder.
void remove_interrupted_download_files(const std::string& id);

std::optional<DownloadJob> mark_download_finalizing(DownloadsState& state, core::Host& host, const std::string& id);
std::optional<DownloadJob> mark_download_completed(DownloadsState& state, core::Host& host, const std::string& id,
                                                   const std::optional<std::string>& title,
                                                   const std::filesystem::path& final_path,
                                                   const std::string& final_name);
std::optional<DownloadJob> mark_download_failed(DownloadsState& state, core::Host& host, const std::string& id,
                                                const std::string& code, const std::string& message);

}  // namespace lumanto::downloads
