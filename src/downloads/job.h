#pragma once
// One media download as a value: its record, its four vocabularies, the texts
// of its errors, which status may follow which, and the stamp of a change.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace lumanto::downloads {

enum class DownloadKind { MediaAudio, MediaVideo, HttpFile, Component, AppUpdate, AiAsset, Other };

enum class DownloadStatus {
  Queued,
  ResolvingMetadata,
  WaitingForNetwork,
  Downloading,
  Processing,
  Merging,
  Converting,
  Finalizing,
  Cancelling,
  Completed,
  Failed,
  Cancelled,
  Paused,
  Interrupted,
};

enum class CancellationReason { UserRequested, AppShutdown, SystemShutdown, UpdateRestart };

std::string_view to_string(DownloadKind kind);
std::string_view to_string(DownloadStatus status);
std::string_view to_string(CancellationReason reason);
// Stored texts outside the vocabularies read as failed and other.
DownloadStatus parse_download_status(std::string_view text);
DownloadKind parse_download_kind(std::string_view text);

// Completed, failed, cancelled and interrupted.
bool is_terminal(DownloadStatus status);
inline bool is_active(DownloadStatus status) { return !is_terminal(status); }

// The error of every download operation: eight fixed codes and free text.
class DownloadErrorCode {
 public:
  enum class Code {
    NetworkOffline,
    MetadataFailed,
    ComponentMissing,
    FfmpegFailed,
    Cancelled,
    DiskFull,
    PermissionDenied,
    InvalidUrl,
    Free,
  };
  DownloadErrorCode(Code code) : code_(code) {}  // NOLINT(google-explicit-constructor)
  static DownloadErrorCode free(std::string text) { return DownloadErrorCode(Code::Free, std::move(text)); }
  Code code() const { return code_; }
  const std::string& text() const { return text_; }
  bool operator==(const DownloadErrorCode&) const = default;

 private:
  DownloadErrorCode(Code code, std::string text) : code_(code), text_(std::move(text)) {}
  Code code_;
  std::string text_;
};

template <class T>
using DownloadResult = std::expected<T, DownloadErrorCode>;
inline std::unexpected<DownloadErrorCode> fail(DownloadErrorCode e) {
  return std::unexpected<DownloadErrorCode>(std::move(e));
}

// "DOWNLOAD_FAILED" for free text.
std::string download_error_code_str(const DownloadErrorCode& code);
// What a command replies with: the code string, or the carried text.
std::string download_error_code_text(const DownloadErrorCode& code);
// The Spanish message stored on a job.
std::string download_error_message(const DownloadErrorCode& code);

struct DownloadJob {
  std::string id;  // 36 lower-case characters with hyphens
  DownloadKind kind = DownloadKind::Other;
  std::string tool_slug;
  std::optional<std::string> source_url;
  std::string display_title;
  std::optional<std::string> source_title;
  std::optional<std::string> final_filename;
  DownloadStatus status = DownloadStatus::Queued;
  std::optional<float> progress;
  std::optional<std::string> phase_label;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> speed_bytes_per_second;
  std::optional<std::uint64_t> eta_seconds;
  std::optional<std::string> output_path;
  std::vector<std::string> temporary_paths;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> finished_at;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<CancellationReason> cancellation_reason;
  std::uint64_t revision = 0;
  std::int64_t updated_at = 0;
};

// The 24 keys in their order; source_url, final_filename and
// cancellation_reason are left out when absent, the other absent values are
// null; paths that aren't UTF-8 carry U+FFFD.
Json to_json(const DownloadJob& job);
Json to_json(const std::vector<DownloadJob>& jobs);
// A 32-bit progress as the shortest decimal that reads back as the same value.
Json progress_json(std::optional<float> progress);

bool is_status_transition_allowed(DownloadStatus from, DownloadStatus to);
// revision + 1 (saturating) and updated_at = now.
void touch_download_job(DownloadJob& job);

}  // namespace lumanto::downloads
