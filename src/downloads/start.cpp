/*
 * Turns a request to download a URL into a queued job and hands it to the download manager. The
 * request is read from JSON into a struct; create_download_job then checks the address and the
 * network, registers the job, announces it, and only after that settles the folder. The folder
 * comes from the request, else from the settings, else from a default, and is accepted once a file
 * could really be created in it. The job must be in the registry before the manager gets it,
 * because the run finds and updates it there by id.
 */
#include "downloads/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/clock.h"
#include "core/folders.h"
#include "core/publish.h"
#include "core/record_reader.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/uuid.h"
#include "downloads/naming.h"
#include "platform/known_folders.h"

namespace lumanto::downloads {

namespace fs = std::filesystem;

namespace {

// The three errors that mean writing is not allowed share one code, so a read-only file system
// reads to the user like a denied folder; others carry the system's own text.
DownloadErrorCode folder_error(int err) {
  if (err == EACCES || err == EPERM || err == EROFS) return DownloadErrorCode::Code::PermissionDenied;
  return DownloadErrorCode::free(os_error_text(err));
}

}  // namespace

std::expected<StartMediaDownloadRequest, std::string> read_start_request(const Json& v) {
  auto refused = [](const core::AppError& e) { return std::unexpected(e.text()); };
  if (auto ok = core::expect_struct(v, "StartMediaDownloadRequest"); !ok) return refused(ok.error());
  StartMediaDownloadRequest r;
  // The last argument makes the key required; the two fields read without it may be absent.
  if (auto ok = core::read_text(v, "tool_slug", r.tool_slug, true); !ok) return refused(ok.error());
  if (auto ok = core::read_text(v, "url", r.url, true); !ok) return refused(ok.error());
  if (auto ok = core::read_text(v, "output_directory", r.output_directory); !ok) return refused(ok.error());
  if (auto ok = core::read_text(v, "video_quality", r.video_quality); !ok) return refused(ok.error());
  return r;
}

// Audio is tested first, so a slug holding both words, such as "video-to-mp3", gives MediaAudio.
DownloadKind kind_for_slug(std::string_view slug) {
  if (slug.find("mp3") != std::string_view::npos || slug.find("audio") != std::string_view::npos)
    return DownloadKind::MediaAudio;
  if (slug.find("mp4") != std::string_view::npos || slug.find("video") != std::string_view::npos)
    return DownloadKind::MediaVideo;
  return DownloadKind::Other;
}

DownloadResult<fs::path> ensure_writable_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(folder_error(ec.value()));
  // Creating a file also shows a read-only mount, which the folder's permission bits would not.
  // The random name and O_EXCL keep the probe from opening a file that already exists.
  fs::path probe = dir / (".lumanto-write-test-" + core::uuid_v4());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(folder_error(errno));
  // Only the probe made goes, whatever another program put at its name since.
  if (auto id = core::file_id_of(fd)) core::take_back(probe, *id);
  ::close(fd);
  return dir;
}

DownloadResult<fs::path> choose_output_dir(const fs::path& default_dir, const std::optional<fs::path>& preferred) {
  // A preferred folder that fails is passed over and its error dropped; the default folder is
  // tried next.
  if (preferred)
    if (auto ok = ensure_writable_dir(*preferred)) return *ok;
  if (auto ok = ensure_writable_dir(default_dir)) return *ok;
  fs::path base;
  if (auto docs = platform::documents_folder()) {
    base = *docs;
  } else if (auto roaming = core::roaming_data_dir()) {
    base = *roaming;
  } else {
    // The last resort is relative to the process's working directory.
    base = ".";
  }
  fs::path fallback = base / "Lumanto";
  std::error_code ec;
  fs::create_directories(fallback, ec);
  if (ec) return fail(DownloadErrorCode::free(core::AppError::io(ec).display()));
  return ensure_writable_dir(fallback);
}

DownloadResult<fs::path> resolve_download_dir(const std::optional<std::string>& folder) {
  auto settings = core::load_app_settings();
  if (!settings) return fail(DownloadErrorCode::free(settings.error().display()));
  std::optional<fs::path> preferred;
  // Text of only spaces counts as no folder given, so the configured one applies.
  if (folder && !core::trim(*folder).empty()) {
    preferred = fs::path(*folder);
  } else if (auto configured = core::trim(settings->output_folder); !configured.empty()) {
    preferred = fs::path(std::string(configured));
  }
  return choose_output_dir(core::default_download_dir(), preferred);
}

DownloadResult<DownloadJob> create_download_job(std::shared_ptr<DownloadsState> state, core::Host& host,
                                                core::Runtime& runtime, const StartMediaDownloadRequest& request,
                                                const core::NetworkView& network) {
  // The trimmed address is the one stored and compared, so a link pasted with spaces around it
  // still matches an active job for the same tool.
  std::string url(core::trim(request.url));
  if (!url.starts_with("http://") && !url.starts_with("https://")) return fail(DownloadErrorCode::Code::InvalidUrl);
  if (core::no_internet(network)) return fail(DownloadErrorCode::Code::NetworkOffline);

  DownloadJob job;
  job.id = core::uuid_v4();
  job.kind = kind_for_slug(request.tool_slug);
  job.tool_slug = request.tool_slug;
  job.source_url = url;
  job.display_title = "Preparando descarga…";
  job.status = DownloadStatus::Queued;
  job.progress = 0;
  job.phase_label = "En cola";
  job.created_at = core::unix_now();
  job.started_at = core::unix_now();
  job.revision = 0;
  job.updated_at = job.created_at;

  // The insert is itself the duplicate test. The row and the events follow it, so a refused start
  // leaves no trace in either.
  if (!insert_download_job(*state, job))
    return fail(DownloadErrorCode::free("Ya hay una descarga activa para esta URL"));
  state->rows.push(job);
  emit_download_event(host, kDownloadCreatedEvent, job);
  emit_download_event(host, kDownloadJobUpdatedEvent, job);

  auto folder = resolve_download_dir(request.output_directory);
  // The job is already announced here, so a folder error does not end the start: the run goes on
  // with the default folder and, if its file name can't be reserved there, marks the job failed.
  fs::path dir = folder ? *folder : core::default_download_dir();
  run_download_manager(state, host, runtime, {job.id, url, job.kind, dir, request.video_quality});
  return job;
}

}  // namespace lumanto::downloads
