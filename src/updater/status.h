#pragma once
// The update status: one record per program behind one lock, its states, the
// error codes with their Spanish messages, and its JSON form. Every change
// assigns its own fields and answers a copy taken under the lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace lumanto::updater {

enum class UpdateState {
  Idle,
  Checking,
  UpToDate,
  Available,
  Downloading,
  ReadyToInstall,
  WaitingForJobs,
  Installing,
  MandatoryBlocked,
  Error,
};

std::string_view to_string(UpdateState state);

enum class UpdateErrorCode {
  CheckFailed,
  ServerUnavailable,
  ManifestInvalid,
  SignatureInvalid,
  HashMismatch,
  DownloadFailed,
  DiskFull,
  Cancelled,
  InstallFailed,
  NotCompatible,
  Required,
};

// "UPDATE_CHECK_FAILED", ...
std::string_view update_error_code(UpdateErrorCode code);
// The Spanish message of a code text; empty for an unknown one.
std::string_view update_error_message(std::string_view code_text);

struct UpdateStatus {
  UpdateState status = UpdateState::Idle;
  std::string current_version;
  std::optional<std::string> available_version;
  std::string channel = "stable";
  bool mandatory = false;
  std::optional<std::string> notes;
  std::optional<float> download_progress;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<std::int64_t> last_checked_at;
};

UpdateStatus default_update_status();
// All ten members in order, absent values as null.
Json serialize_update_status(const UpdateStatus& status);

// Status "error", the code, its message and the time; nothing else.
void record_update_error(UpdateStatus& status, UpdateErrorCode code);

class StatusStore {
 public:
  UpdateStatus get();
  // Runs `change` on the record under the lock and answers the copy after it.
  template <class F>
  UpdateStatus change(F&& change) {
    std::lock_guard lock(mutex_);
    fill_defaults();
    change(status_);
    return status_;
  }
  // Status "error", the code, its message and the time; nothing else.
  UpdateStatus set_error(UpdateErrorCode code);
  // Back to "idle" unless the offer is mandatory.
  UpdateStatus dismiss();

 private:
  void fill_defaults();
  std::mutex mutex_;
  // Empty current_version: not filled yet.
  UpdateStatus status_;
};

}  // namespace lumanto::updater
