/*
 * Takes a program update from the manifest request to a started installer in three separate calls
 * that share one UpdaterState. check_for_update leaves a verified manifest as the pending update,
 * download_update fetches its file and adds the path, and install_update runs that file, so the
 * order is fixed. The state they reach is written to the status store, and a copy of it is the
 * usual answer. The status and the pending update have separate locks, neither held during network
 * or file work; atomic counters tell a check that a download is running and a download that it was
 * cancelled.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "core/clock.h"
#include "core/folders.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/process.h"
#include "core/sha256.h"
#include "core/text.h"
#include "platform_api/platform_api.h"

namespace lumanto::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "lumanto_desktop_lib::updater";
constexpr const char* kInstallerArgument = "/S";

core::AppError update_failure(UpdateErrorCode code) { return core::AppError::msg(update_error_code(code)); }

core::Result<void> start_detached(int fd, const std::vector<std::string>& args) {
  return core::spawn_detached_fd(fd, args);
}

// A write may take fewer bytes than asked, so the loop moves on by what was taken, and an
// interrupted call is repeated. On false, errno still holds the reason, which the caller turns
// into text.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t w = ::write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

UpdaterState::UpdaterState(UpdaterConfig config) : config_(std::move(config)) {
  // A caller can pass a config whose functions are empty, and calling an empty std::function
  // throws. Filling them here lets the rest of the code call them unchecked.
  if (!config_.start_installer) config_.start_installer = start_detached;
  if (!config_.active_download_jobs) config_.active_download_jobs = [] { return std::size_t{0}; };
  if (!config_.key_lookup) config_.key_lookup = build_key_lookup();
}

bool UpdaterState::cancel_download() {
  if (downloads_running_.load() == 0) return false;
  // Stores the newest run number, which download_cancelled compares with >=, so the request covers
  // older runs too but not later ones: with runs 1 and 2 active it stores 2, both stop, and run 3
  // starts uncancelled.
  cancelled_run_ = download_run_.load();
  return true;
}

std::uint64_t UpdaterState::begin_download() {
  ++downloads_running_;
  // The first run is number 1, so the initial cancelled_run_ of 0 cancels nothing.
  return ++download_run_;
}

void UpdaterState::end_download() { --downloads_running_; }

bool UpdaterState::download_cancelled(std::uint64_t run) const { return cancelled_run_.load() >= run; }

std::chrono::milliseconds download_time_limit(const UpdaterConfig& config, std::uint64_t bytes) {
  // A configured rate of 0 would divide by zero below, so it counts as one byte per second.
  const std::uint64_t rate = std::max<std::uint64_t>(config.min_bytes_per_second, 1);
  // Whole seconds and the remainder are converted apart, which keeps the milliseconds without
  // forming bytes * 1000. At 65536 bytes per second, 98304 bytes give 1 * 1000 + 32768 * 1000 /
  // 65536 = 1500 ms on top of the base. The cap of 2^50 ms keeps the later sum within range.
  const std::uint64_t extra_ms = bytes / rate * 1000 + (bytes % rate) * 1000 / rate;
  return config.download_time_base + std::chrono::milliseconds(static_cast<std::int64_t>(
                                         std::min<std::uint64_t>(extra_ms, std::uint64_t{1} << 50)));
}

// The request is a flag that the transfer polls, so the copy answered here can still say
// Downloading; the run writes its own outcome later.
UpdateStatus cancel_update_download(UpdaterState& state) {
  state.cancel_download();
  return state.status.get();
}

std::optional<PendingUpdate> UpdaterState::pending() const {
  // Answers a copy, so a download or install keeps working on the update it started with even if a
  // check replaces the pending one meanwhile.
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
  auto digest = core::sha256_file_hex(path);
  if (!digest) return UpdateErrorCode::DownloadFailed;
  if (!digest_matches(*digest, expected)) return UpdateErrorCode::HashMismatch;
  return std::nullopt;
}

std::expected<int, std::string> sealed_installer(const fs::path& path, std::string_view expected) {
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer, which the regular-file test
  // then turns away. That test uses the open descriptor, so it concerns the very file that is
  // read.
  int src = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (src < 0) return std::unexpected(core::errno_text(errno));
  // Closes both descriptors on each early return below.
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  } source{src};
  struct stat st {};
  if (::fstat(src, &st) != 0) return std::unexpected(core::errno_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("not a regular file");
  // Without MFD_ALLOW_SEALING the memory file would refuse the seals added further down.
  Fd copy{::memfd_create("lumanto-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
  if (copy.fd < 0) return std::unexpected(core::errno_text(errno));
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(src, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::errno_text(errno));
    if (n == 0) break;
    if (!write_all(copy.fd, buf.data(), static_cast<std::size_t>(n))) return std::unexpected(core::errno_text(errno));
  }
  // Sealed before it is hashed: while it is copied, another process of the
  // user may open it through /proc and write; once sealed, no descriptor or
  // mapping can change it (a writable mapping makes the seal fail instead),
  // so the bytes hashed below are the bytes that run.
  if (::fchmod(copy.fd, 0700) != 0 ||
      ::fcntl(copy.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return std::unexpected(core::errno_text(errno));
  core::Sha256 digest;
  // The copying left the file offset at the end, so the bytes are read back with pread from an
  // explicit position starting at 0.
  for (off_t at = 0;;) {
    ssize_t n = ::pread(copy.fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::errno_text(errno));
    if (n == 0) break;
    digest.update(buf.data(), static_cast<std::size_t>(n));
    at += n;
  }
  if (!digest_matches(digest.hex_digest(), expected)) return std::unexpected("digest mismatch");
  // Ownership passes to the caller: with -1 in its place, the guard leaves the descriptor open.
  int out = copy.fd;
  copy.fd = -1;
  return out;
}

core::Result<UpdateStatus> check_for_update(UpdaterState& state) {
  auto client = platform_api::build_platform_client();
  // A base that can't be used is the user's to mend: said as it is, and the
  // status left as it was.
  if (client.base_problem) return core::fail(core::AppError::msg(*client.base_problem));
  // A check never replaces a running download's state (the interface checks
  // on its own a little after the start): each change below is made only
  // while no download runs, decided under the status lock.
  auto unless_downloading = [&state](auto&& change) {
    // The test runs inside the change, under the status lock. When a download is running the
    // record stays untouched and its current copy is answered.
    return state.status.change([&](UpdateStatus& s) {
      if (!state.download_running()) change(s);
    });
  };
  auto record_error = [&](UpdateErrorCode code) {
    return unless_downloading([code](UpdateStatus& s) { record_update_error(s, code); });
  };
  // Spares the request when its result could not be recorded anyway.
  if (state.download_running()) return state.status.get();
  unless_downloading([](UpdateStatus& s) {
    s.status = UpdateState::Checking;
    s.error_code.reset();
    s.error_message.reset();
  });
  auto reply = platform_api::get_json(client, latest_update_path());
  if (!reply) {
    return record_error(reply.error().unreachable() ? UpdateErrorCode::ServerUnavailable
                                                    : UpdateErrorCode::CheckFailed);
  }
  // A reply that is no object or has no version means that nothing is on offer, which is not an
  // error.
  if (!reply->is_object() || !reply->contains("version")) {
    std::int64_t now = core::unix_now();
    return unless_downloading([now](UpdateStatus& s) {
      s.status = UpdateState::UpToDate;
      s.last_checked_at = now;
    });
  }
  auto manifest = read_update_manifest(*reply);
  if (!manifest) {
    log::warn(kLogTarget, "unreadable update manifest", {{"reason", manifest.error()}});
    // This failure is both recorded and answered as an error, whereas record_error alone answers a
    // normal result whose status carries the code.
    record_error(UpdateErrorCode::ManifestInvalid);
    return core::fail(update_failure(UpdateErrorCode::ManifestInvalid));
  }
  // Verification comes before the platform, version and offer fields are acted on; a returned code
  // is the reason for refusal.
  if (auto code = verify_update_manifest(*manifest, state.config().key_lookup)) return record_error(*code);
  // Signed for another system: never downloaded, never run.
  if (manifest->platform != platform_api::platform_name() ||
      manifest->architecture != platform_api::machine_architecture())
    return record_error(UpdateErrorCode::NotCompatible);

  std::int64_t now = core::unix_now();
  if (!is_newer_version(manifest->version)) {
    return unless_downloading([now](UpdateStatus& s) {
      s.status = UpdateState::UpToDate;
      s.last_checked_at = now;
      s.available_version.reset();
    });
  }
  // The manifest is moved into the pending update below, while the status change after it still
  // needs these fields.
  SignedUpdateManifest offered = *manifest;
  // A download may have begun while the request was under way; its pending update is then left in
  // place.
  if (state.download_running()) return state.status.get();
  // A new offer carries no installer path, so it drops the one from an earlier download, and
  // install_update fails until download_update has run again.
  state.set_pending({std::move(*manifest), std::nullopt});
  return unless_downloading([&](UpdateStatus& s) {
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
  // Counted as running before its state is set: a check started meanwhile
  // leaves that state alone.
  const std::uint64_t run = state.begin_download();
  // The guard ends the run on whichever path returns. It is destroyed after the return value is
  // built, so the final status is written while the run still counts and a check cannot overwrite
  // it in between.
  struct RunEnd {
    UpdaterState& state;
    ~RunEnd() { state.end_download(); }
  } run_end{state};
  state.status.change([](UpdateStatus& s) {
    s.status = UpdateState::Downloading;
    s.download_progress = 0.0f;
  });
  // Records the code and answers it as an error. Paths that return set_error directly record it
  // too, but answer a normal result, so a caller has to look at the status as well.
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

  // The signed size is the limit when it is present and not negative, and 0 counts as a size.
  // Otherwise the configured cap applies, 2 GiB by default.
  const std::uint64_t limit = manifest.size_bytes && *manifest.size_bytes >= 0
                                  ? static_cast<std::uint64_t>(*manifest.size_bytes)
                                  : state.config().max_installer_bytes;
  const auto stall_limit = state.config().stall_limit;
  // Shared by the two callbacks below: the progress callback writes it and the cancel check reads
  // it.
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
  // The stall clock starts now. Left at 0, it would be measured from the steady clock's epoch and
  // could look like a stall at the first check.
  watch->last_change_ms = now_ms();

  core::http::DownloadRequest request;
  request.request.method = "GET";
  request.request.url = manifest.download_url;
  request.request.redirects.max_redirects = 10;
  request.request.max_body_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
  const auto deadline = std::chrono::steady_clock::now() + download_time_limit(state.config(), limit);
  std::atomic<bool> timed_out{false};
  // Answering true stops the transfer, for excess size, a cancel request, the overall deadline or
  // a stall. Only the deadline sets timed_out, which is told apart after the failure. Since
  // timed_out and state are captured by reference, the request must not outlive this call.
  request.request.cancelled = [watch, stall_limit, now_ms, &state, run, deadline, &timed_out] {
    if (watch->too_large || state.download_cancelled(run)) return true;
    if (std::chrono::steady_clock::now() > deadline) {
      timed_out = true;
      return true;
    }
    return now_ms() - watch->last_change_ms.load() > stall_limit.count();
  };
  request.destination = part;
  request.sha256 = true;
  request.on_progress = [watch, limit, now_ms](const core::http::DownloadProgress& p) {
    // exchange answers the previous count, so just a changed count restarts the stall clock: 4096
    // reported twice in a row leaves it running the second time.
    if (p.downloaded != watch->bytes.exchange(p.downloaded)) watch->last_change_ms = now_ms();
    // Reaching the limit exactly is allowed; one byte more stops the transfer.
    if (p.downloaded > limit) watch->too_large = true;
  };
  auto got = core::http::download_to_file(request);
  if (!got) {
    std::error_code ec;
    fs::remove(part, ec);
    log::warn(kLogTarget, "installer download failed", {{"error", got.error().message}});
    // Stopped from the screen (or by the shutdown): said as a cancellation.
    if (state.download_cancelled(run)) return state.status.set_error(UpdateErrorCode::Cancelled);
    // Out of time: recorded, so that the screen no longer shows it running.
    if (timed_out) {
      log::warn(kLogTarget, "installer download took longer than its size allows");
      return state.status.set_error(UpdateErrorCode::DownloadFailed);
    }
    // The server answered with a status outside 2xx.
    if (got.error().status != 0) return state.status.set_error(UpdateErrorCode::DownloadFailed);
    return failed(UpdateErrorCode::DownloadFailed);
  }
  // Progress moves in steps: 0 at the start, 50 once the bytes are on disk, 100 when the installer
  // is in place.
  state.status.change([](UpdateStatus& s) { s.download_progress = 50.0f; });

  // The digest of the bytes as they were written: a file that doesn't match
  // never takes the installer's name.
  if (!got->sha256 || !digest_matches(*got->sha256, manifest.sha256)) {
    std::error_code ec;
    fs::remove(part, ec);
    return state.status.set_error(UpdateErrorCode::HashMismatch);
  }
  std::error_code ec;
  // The mode is set before the rename, so the file is already executable when it gets its final
  // name. Both names are in one folder, so the rename replaces an older file of that name in one
  // step.
  fs::permissions(part, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (!ec) fs::rename(part, installer, ec);
  if (ec) {
    fs::remove(part, ec);
    return failed(UpdateErrorCode::DownloadFailed);
  }
  // Stored before the status says ReadyToInstall, so whoever acts on that state finds the
  // installer path.
  state.set_pending({manifest, installer});
  return state.status.change([](UpdateStatus& s) {
    s.status = UpdateState::ReadyToInstall;
    s.download_progress = 100.0f;
  });
}

core::Result<InstallOutcome> install_update(UpdaterState& state) {
  auto pending = state.pending();
  // Needs a finished download; without one the status is left as it was.
  if (!pending || !pending->installer_path) return core::fail(update_failure(UpdateErrorCode::InstallFailed));
  // With jobs live nothing is started and the pending update is kept, so a later call can go
  // through. This function does not wait or retry by itself.
  if (state.config().active_download_jobs() > 0) {
    return InstallOutcome{state.status.change([](UpdateStatus& s) { s.status = UpdateState::WaitingForJobs; }),
                          false};
  }
  state.status.change([](UpdateStatus& s) { s.status = UpdateState::Installing; });
  // The file may have been swapped since it was checked: what runs is a
  // sealed copy of the bytes checked right now.
  auto sealed = sealed_installer(*pending->installer_path, pending->manifest.sha256);
  // Covers a file that can't be opened, copied or sealed as well as a wrong digest; the logged
  // reason tells which.
  if (!sealed) {
    log::error(kLogTarget, "the downloaded installer no longer matches its digest", {{"reason", sealed.error()}});
    state.status.set_error(UpdateErrorCode::InstallFailed);
    return core::fail(update_failure(UpdateErrorCode::InstallFailed));
  }
  // The start function gets the descriptor, not the path, so a file swapped on disk has no effect.
  // The descriptor is closed right after the call, so a replacement function must be done with it
  // when it returns.
  auto started = state.config().start_installer(*sealed, {kInstallerArgument});
  ::close(*sealed);
  if (!started) {
    log::error(kLogTarget, "the installer could not be started", {{"error", started.error().display()}});
    state.status.set_error(UpdateErrorCode::InstallFailed);
    return core::fail(update_failure(UpdateErrorCode::InstallFailed));
  }
  log::info(kLogTarget, "installer started", {{"version", pending->manifest.version}});
  // The status stays Installing; started tells the caller that the installer was launched.
  return InstallOutcome{state.status.get(), true};
}

}  // namespace lumanto::updater
