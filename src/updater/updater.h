#pragma once
// Updates of the program itself: the status record, the check of the signed
// manifest, the download of the installer with its digest checked, and the
// silent install. The program's state holds one UpdaterState.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "updater/manifest.h"
#include "updater/status.h"

namespace lumanto::updater {

struct PendingUpdate {
  SignedUpdateManifest manifest;
  std::optional<std::filesystem::path> installer_path;
};

// Starts the installer open at the descriptor with its arguments and does
// not wait for it.
using InstallerStart = std::function<core::Result<void>(int fd, const std::vector<std::string>&)>;

struct UpdaterConfig {
  // How many media downloads are live; the install waits while any is.
  std::function<std::size_t()> active_download_jobs = [] { return std::size_t{0}; };
  KeyLookup key_lookup = build_key_lookup();
  InstallerStart start_installer;  // unset: the process runner's detached start
  // A download that goes this long without a byte, or grows past the signed
  // size (else the cap), fails.
  std::chrono::milliseconds stall_limit{60000};
  std::uint64_t max_installer_bytes = 2ull << 30;
  // The whole download may take this long plus a second for each
  // `min_bytes_per_second` of its size, whatever the pace of its bytes.
  std::chrono::milliseconds download_time_base{std::chrono::minutes(5)};
  std::uint64_t min_bytes_per_second = 64 * 1024;
};

// The time limit of a whole installer download of `bytes`.
std::chrono::milliseconds download_time_limit(const UpdaterConfig& config, std::uint64_t bytes);

class UpdaterState {
 public:
  explicit UpdaterState(UpdaterConfig config = {});
  StatusStore status;
  const UpdaterConfig& config() const { return config_; }

  std::optional<PendingUpdate> pending() const;
  void set_pending(PendingUpdate update);

  // Asks the running installer download, if any, to stop; it ends with
  // "UPDATE_CANCELLED". Answers whether one was running.
  bool cancel_download();
  bool download_running() const { return downloads_running_.load() > 0; }
  // For the download itself: a new run starts uncancelled.
  std::uint64_t begin_download();
  void end_download();
  bool download_cancelled(std::uint64_t run) const;

 private:
  UpdaterConfig config_;
  std::atomic<std::uint64_t> download_run_{0};
  std::atomic<std::uint64_t> cancelled_run_{0};
  std::atomic<int> downloads_running_{0};
  mutable std::mutex pending_mutex_;
  std::optional<PendingUpdate> pending_;
};

// "/updates/desktop/latest?channel=stable&platform=linux&architecture=<arch>".
std::string latest_update_path();
// "LumantoSetup-" + version + ".run".
std::string installer_file_name(std::string_view version);

// The command bodies. A failure text is the bare code (it is also recorded in
// the status), or the display text of a folder error.
core::Result<UpdateStatus> check_for_update(UpdaterState& state);
core::Result<UpdateStatus> download_update(UpdaterState& state);
// The "updater_cancel_download" body: the status after the request.
UpdateStatus cancel_update_download(UpdaterState& state);

// Success: the digest of the file matches. Otherwise HashMismatch, or
// DownloadFailed when it can't be read.
std::optional<UpdateErrorCode> verify_installer_file(const std::filesystem::path& path, std::string_view expected);

// The installer's bytes copied into an executable memory file, sealed against
// writes, growth and shrinking, then hashed as sealed; read from a descriptor
// opened without following links: the descriptor when the digest matches (the
// caller closes it), else why not.
std::expected<int, std::string> sealed_installer(const std::filesystem::path& path, std::string_view expected);
// Same length and equal with ASCII case folded, after trimming `expected`.
bool digest_matches(std::string_view digest, std::string_view expected);

struct InstallOutcome {
  UpdateStatus status;
  // The installer is running: the program must now exit.
  bool started = false;
};
core::Result<InstallOutcome> install_update(UpdaterState& state);

}  // namespace lumanto::updater
