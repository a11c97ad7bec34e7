#include "updater/updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "core/folders.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "platform_api/platform_api.h"

namespace lumanto::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "lumanto_desktop_lib::updater";
constexpr const char* kInstallerArgument = "/S";

core::AppError update_failure(UpdateErrorCode code) { return core::AppError::msg(update_error_code(code)); }

std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xf]);
  }
  return out;
}

// The SHA-256 of a file, read in pieces; nothing when it can't be read.
std::optional<std::string> file_digest(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return hex(digest, sizeof digest);
}

core::Result<void> start_detached(const fs::path& program, const std::vector<std::string>& args) {
  return core::spawn_detached(program, args);
}

}  // namespace

UpdaterState::UpdaterState(UpdaterConfig config) : config_(std::move(config)) {
  if (!config_.start_installer) config_.start_installer = start_detached;
  if (!config_.active_download_jobs) config_.active_download_jobs = [] { return std::size_t{0}; };
  if (!config_.key_lookup) config_.key_lookup = build_key_lookup();
}

std::optional<PendingUpdate> UpdaterState::pending() const {
  std::lock_guard lock(pending_mutex_);
  return pending_;
}

void UpdaterState::set_pending(PendingUpdate update) {
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(update);
}

std::string latest_update_path() {
  return "/updates/desktop/latest?channel=stable&platform=" + std::string(platform_api::platform_name()) +
         "&architecture=" + platform_api::machine_architecture();
}

std::string installer_file_name(std::string_view version) { return "LumantoSetup-" + std::string(version) + ".run"; }

bool digest_matches(std::string_view digest, std::string_view expected) {
  std::string_view want = core::trim(expected);
  return digest.size() == want.size() && core::iequals_ascii(digest, want);
}

std::optional<UpdateErrorCode> verify_installer_file(const fs::path& path, std::string_view expected) {
  auto digest = file_digest(path);
  if (!digest) return UpdateErrorCode::DownloadFailed;
  if (!digest_matches(*digest, expected)) return UpdateErrorCode::HashMismatch;
  return std::nullopt;
}

core::Result<UpdateStatus> check_for_update(UpdaterState& state) {
  state.status.change([](UpdateStatus& s) {
    s.status = UpdateState::Checking;
    s.error_code.reset();
    s.error_message.reset();
  });
  auto client = platform_api::build_platform_client();
  auto reply = platform_api::get_json(client, latest_update_path());
  if (!reply) {
    const auto& e = reply.error();
    bool unavailable = e.kind() == platform_api::PlatformApiError::Kind::Network ||
                       (e.kind() == platform_api::PlatformApiError::Kind::Api && e.body().code == "SERVER_UNAVAILABLE");
    return state.status.set_error(unavailable ? UpdateErrorCode::ServerUnavailable : UpdateErrorCode::CheckFailed);
  }
  if (!reply->is_object() || !reply->contains("version")) {
    std::int64_t now = unix_now();
    return state.status.change([now](UpdateStatus& s) {
      s.status = UpdateState::UpToDate;
      s.last_checked_at = now;
    });
  }
  auto manifest = read_update_manifest(*reply);
  if (!manifest) {
    log::warn(kLogTarget, "unreadable update manifest", {{"reason", manifest.error()}});
    state.status.set_error(UpdateErrorCode::ManifestInvalid);
    return core::fail(update_failure(UpdateErrorCode::ManifestInvalid));
  }
  if (auto code = verify_update_manifest(*manifest, state.config().key_lookup)) return state.status.set_error(*code);
  // Signed for another system: never downloaded, never run.
  if (manifest->platform != platform_api::platform_name() ||
      manifest->architecture != platform_api::machine_architecture())
    return state.status.set_error(UpdateErrorCode::NotCompatible);

  std::int64_t now = unix_now();
  if (!is_newer_version(manifest->version)) {
    return state.status.change([now](UpdateStatus& s) {
      s.status = UpdateState::UpToDate;
      s.last_checked_at = now;
      s.available_version.reset();
    });
  }
  SignedUpdateManifest offered = *manifest;
  state.set_pending({std::move(*manifest), std::nullopt});
  return state.status.change([&](UpdateStatus& s) {
    s.status = offered.mandatory ? UpdateState::MandatoryBlocked : UpdateState::Available;
    s.available_version = offered.version;
    s.mandatory = offered.mandatory;
    s.notes = offered.notes;
    s.channel = offered.channel;
    s.last_checked_at = now;
  });
}

core::Result<UpdateStatus> download_update(UpdaterState& state) {
  auto pending = state.pending();
  if (!pending) return core::fail(update_failure(UpdateErrorCode::CheckFailed));
  const SignedUpdateManifest manifest = pending->manifest;
  state.status.change([](UpdateStatus& s) {
    s.status = UpdateState::Downloading;
    s.download_progress = 0.0f;
  });
  auto failed = [&](UpdateErrorCode code) {
    state.status.set_error(code);
    return core::fail(update_failure(code));
  };

  auto local = core::local_data_dir();
  if (!local) {
    state.status.set_error(UpdateErrorCode::DownloadFailed);
    return core::fail(local.error());
  }
  fs::path dir = *local / "updates";
  if (auto made = core::create_dir_all(dir); !made) {
    state.status.set_error(UpdateErrorCode::DownloadFailed);
    return core::fail(made.error());
  }
  fs::path installer = dir / installer_file_name(manifest.version);
  fs::path part = installer;
  part += ".part";

  const std::uint64_t limit = manifest.size_bytes && *manifest.size_bytes >= 0
                                  ? static_cast<std::uint64_t>(*manifest.size_bytes)
                                  : state.config().max_installer_bytes;
  const auto stall_limit = state.config().stall_limit;
  struct Watch {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::int64_t> last_change_ms{0};
    std::atomic<bool> too_large{false};
  };
  auto watch = std::make_shared<Watch>();
  auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  watch->last_change_ms = now_ms();

  core::http::DownloadRequest request;
  request.request.method = "GET";
  request.request.url = manifest.download_url;
  request.request.redirects.max_redirects = 10;
  request.request.max_body_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
  request.request.cancelled = [watch, stall_limit, now_ms] {
    if (watch->too_large) return true;
    return now_ms() - watch->last_change_ms.load() > stall_limit.count();
  };
  request.destination = part;
  request.on_progress = [watch, limit, now_ms](const core::http::DownloadProgress& p) {
    if (p.downloaded != watch->bytes.exchange(p.downloaded)) watch->last_change_ms = now_ms();
    if (p.downloaded > limit) watch->too_large = true;
  };
  auto got = core::http::download_to_file(request);
  if (!got) {
    std::error_code ec;
    fs::remove(part, ec);
    log::warn(kLogTarget, "installer download failed", {{"error", got.error().message}});
    bool refused_status = got.error().kind == core::http::ErrorKind::Transport &&
                          got.error().message.starts_with("HTTP ");
    if (refused_status) return state.status.set_error(UpdateErrorCode::DownloadFailed);
    return failed(UpdateErrorCode::DownloadFailed);
  }
  state.status.change([](UpdateStatus& s) { s.download_progress = 50.0f; });

  if (auto bad = verify_installer_file(part, manifest.sha256)) {
    std::error_code ec;
    fs::remove(part, ec);
    if (*bad == UpdateErrorCode::HashMismatch) return state.status.set_error(UpdateErrorCode::HashMismatch);
    return failed(*bad);
  }
  std::error_code ec;
  fs::permissions(part, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (!ec) fs::rename(part, installer, ec);
  if (ec) {
    fs::remove(part, ec);
    return failed(UpdateErrorCode::DownloadFailed);
  }
  state.set_pending({manifest, installer});
  return state.status.change([](UpdateStatus& s) {
    s.status = UpdateState::ReadyToInstall;
    s.download_progress = 100.0f;
  });
}

core::Result<InstallOutcome> install_update(UpdaterState& state) {
  auto pending = state.pending();
  if (!pending || !pending->installer_path) return core::fail(update_failure(UpdateErrorCode::InstallFailed));
  if (state.config().active_download_jobs() > 0) {
    return InstallOutcome{state.status.change([](UpdateStatus& s) { s.status = UpdateState::WaitingForJobs; }),
                          false};
  }
  state.status.change([](UpdateStatus& s) { s.status = UpdateState::Installing; });
  // The file may have been swapped since it was checked: check it once more
  // right before it runs.
  if (verify_installer_file(*pending->installer_path, pending->manifest.sha256)) {
    log::error(kLogTarget, "the downloaded installer no longer matches its digest");
    state.status.set_error(UpdateErrorCode::InstallFailed);
    return core::fail(update_failure(UpdateErrorCode::InstallFailed));
  }
  if (auto started = state.config().start_installer(*pending->installer_path, {kInstallerArgument}); !started) {
    log::error(kLogTarget, "the installer could not be started", {{"error", started.error().display()}});
    state.status.set_error(UpdateErrorCode::InstallFailed);
    return core::fail(update_failure(UpdateErrorCode::InstallFailed));
  }
  log::info(kLogTarget, "installer started", {{"version", pending->manifest.version}});
  return InstallOutcome{state.status.get(), true};
}

}  // namespace lumanto::updater
