// The body of one download: metadata, a reserved name, yt-dlp into a private
// scratch folder, then the file moved over its reservation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/clock.h"
#include "core/folders.h"
#include "core/temp_journal.h"
#include "core/text.h"
#include "downloads/naming.h"
#include "downloads/providers/download_process.h"
#include "downloads/providers/probe.h"
#include "downloads/start.h"

namespace lumanto::downloads {

namespace fs = std::filesystem;

namespace {

std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::string platform_label(const std::optional<DownloadJob>& job) {
  std::string slug = job ? job->tool_slug : "";
  if (slug.find("instagram") != std::string::npos) return "Instagram";
  if (slug.find("facebook") != std::string::npos) return "Facebook";
  if (slug.find("youtube") != std::string::npos) return "YouTube";
  return "Media";
}

std::string file_name_text(const fs::path& p) {
  std::string name = p.filename().string();
  if (name.empty() || !core::is_valid_utf8(name)) return "archivo";
  return name;
}

void remove_tree_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

DownloadResult<void> copy_failure(int error) {
  if (error == ENOSPC || error == EDQUOT) return fail(DownloadErrorCode::Code::DiskFull);
  if (error == EACCES || error == EPERM || error == EROFS) return fail(DownloadErrorCode::Code::PermissionDenied);
  return fail(DownloadErrorCode::free(os_error_text(error)));
}

// The bytes of `from` into `fd`, synced; 0 or the errno that stopped it.
int copy_into(const fs::path& from, int fd) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  std::vector<char> buf(1 << 20);
  int error = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && error == 0;) {
      ssize_t w = ::write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) error = errno;
      else done += w;
    }
    if (error != 0) break;
  }
  ::close(in);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  return error;
}

// Moves the produced file over the reservation in one rename. Across file
// systems the bytes go to a temp file beside the reservation first, which
// is then renamed over it: a rename replaces whatever the name holds by
// then (a link included) and never writes through it.
DownloadResult<void> move_into_place(const fs::path& produced, const fs::path& final_path) {
  std::error_code ec;
  if (final_path.has_parent_path()) {
    fs::create_directories(final_path.parent_path(), ec);
    if (ec) return fail(DownloadErrorCode::free(os_error_text(ec.value())));
  }
  fs::rename(produced, final_path, ec);
  if (!ec) return {};
  auto temp = core::create_temp_sibling(final_path, 0644);
  if (!temp) return fail(DownloadErrorCode::free(temp.error().display()));
  int error = copy_into(produced, temp->fd);
  if (::close(temp->fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp->path.c_str(), final_path.c_str()) != 0) error = errno;
  if (error != 0) {
    core::discard_temp(temp->path);
    return copy_failure(error);
  }
  core::forget_temp(temp->path);
  remove_file_quietly(produced.string());
  return {};
}

// The reserved name, noted in the job folder so that the next start can
// remove it if this run is killed before the file is in place.
void note_reservation(const fs::path& job_folder, const fs::path& reserved) {
  std::ofstream(job_folder / kReservationNote, std::ios::binary | std::ios::trunc) << reserved.string();
}

}  // namespace

std::optional<DownloadJob> mark_download_finalizing(DownloadsState& state, core::Host& host, const std::string& id) {
  return update_download_job(state, host, id, [](DownloadJob& job) {
    job.status = DownloadStatus::Finalizing;
    job.progress = 95;
    job.phase_label = "Guardando archivo…";
    job.speed_bytes_per_second.reset();
    job.eta_seconds.reset();
  });
}

std::optional<DownloadJob> mark_download_completed(DownloadsState& state, core::Host& host, const std::string& id,
                                                   const std::optional<std::string>& title,
                                                   const fs::path& final_path, const std::string& final_name) {
  return update_download_job(state, host, id, [&](DownloadJob& job) {
    job.status = DownloadStatus::Completed;
    job.phase_label = "Descarga completada";
    job.progress = 100;
    job.output_path = final_path.string();
    job.final_filename = final_name;
    job.display_title = title ? *title : final_name;
    job.finished_at = core::unix_now();
    job.speed_bytes_per_second.reset();
    job.eta_seconds.reset();
  });
}

std::optional<DownloadJob> mark_download_failed(DownloadsState& state, core::Host& host, const std::string& id,
                                                const std::string& code, const std::string& message) {
  return update_download_job(state, host, id, [&](DownloadJob& job) {
    job.status = DownloadStatus::Failed;
    job.error_code = code;
    job.error_message = message;
    job.finished_at = core::unix_now();
    job.final_filename.reset();
  });
}

DownloadResult<void> run_media_download_job(DownloadsState& state, core::Host& host, const DownloadInputs& in) {
  const std::string& id = in.job_id;
  auto cancel_requested = [&] { return is_download_cancel_requested(state, id); };
  auto cancelled = [&](const std::optional<fs::path>& partial) -> DownloadResult<void> {
    std::optional<std::string> p;
    if (partial) p = partial->string();
    finish_download_cancelled(state, host, id, p);
    return fail(DownloadErrorCode::Code::Cancelled);
  };

  std::optional<fs::path> reserved;
  std::optional<fs::path> job_folder;
  auto failed = [&](const DownloadErrorCode& code) -> DownloadResult<void> {
    if (job_folder) remove_tree_quietly(*job_folder);
    if (reserved) remove_file_quietly(reserved->string());
    mark_download_failed(state, host, id, download_error_code_str(code), download_error_message(code));
    if (auto now = download_job_snapshot(state, id)) emit_download_failed(host, *now);
    return fail(code);
  };

  if (cancel_requested()) return cancelled(std::nullopt);
  update_download_job(state, host, id, [](DownloadJob& job) {
    job.status = DownloadStatus::ResolvingMetadata;
    job.progress = 2;
    job.phase_label = "Analizando enlace…";
  });
  MediaMetadata meta;
  // A cancel ends the probe's yt-dlp at once; checkpoint 2 then ends the job.
  if (auto probed = probe_media_metadata(state, in.source_url, cancel_requested)) meta = std::move(*probed);
  if (cancel_requested()) return cancelled(std::nullopt);

  std::optional<std::string> title;
  if (meta.title) {
    title = meta.title;
  } else if (meta.id) {
    std::string label = platform_label(download_job_snapshot(state, id));
    title = meta.uploader ? label + " - " + *meta.uploader + " - " + *meta.id : label + " - " + *meta.id;
  }
  const bool audio = in.kind == DownloadKind::MediaAudio;
  const std::string kind_word = audio ? "audio" : "video";
  const std::string expected_ext = audio ? "mp3" : "mp4";
  std::string stem;
  if (title && !core::trim(*title).empty()) {
    stem = sanitize_file_name(core::trim(*title));
  } else if (meta.id && !core::trim(*meta.id).empty()) {
    stem = sanitize_file_name(kind_word + "-" + std::string(core::trim(*meta.id)));
  } else {
    stem = kind_word + "-" + local_stamp();
  }

  auto reservation = unique_output_path(in.folder, stem, expected_ext);
  if (!reservation) return failed(reservation.error());
  reserved = *reservation;
  std::string reserved_name = file_name_text(*reserved);
  update_download_job(state, host, id, [&](DownloadJob& job) {
    job.source_title = title;
    job.display_title = title ? *title : stem;
    job.final_filename = reserved_name;
    job.progress = 5;
    job.phase_label = "Información lista";
  });

  auto temp = core::app_temp_dir();
  if (!temp) return failed(DownloadErrorCode::free(temp.error().display()));
  job_folder = *temp / ("dl-" + id);
  {
    std::error_code ec;
    fs::create_directories(*job_folder, ec);
    if (ec) return failed(DownloadErrorCode::free(os_error_text(ec.value())));
  }
  note_reservation(*job_folder, *reserved);

  auto produced = run_yt_dlp_download(state, id, in.source_url, in.kind, *job_folder, in.video_quality,
                                      DownloadProgressContext{state, host, id});
  if (!produced) {
    if (produced.error().code() == DownloadErrorCode::Code::Cancelled) {
      remove_tree_quietly(*job_folder);
      return cancelled(reserved);
    }
    return failed(produced.error());
  }
  // Checked once more just before the move, so a late cancel still ends the
  // job cancelled rather than leaving it cancelling with a file in place.
  if (cancel_requested()) {
    remove_tree_quietly(*job_folder);
    return cancelled(reserved);
  }

  mark_download_finalizing(state, host, id);
  fs::path final_path = *reserved;
  std::string actual_ext = produced->extension().string();
  if (!actual_ext.empty()) actual_ext.erase(0, 1);
  if (actual_ext.empty() || !core::is_valid_utf8(actual_ext)) actual_ext = expected_ext;
  if (!core::iequals_ascii(actual_ext, expected_ext)) {
    remove_file_quietly(reserved->string());
    reserved.reset();
    auto again = unique_output_path(in.folder, stem, actual_ext);
    if (!again) return failed(again.error());
    reserved = *again;
    final_path = *again;
    note_reservation(*job_folder, *reserved);
  }
  if (auto moved = move_into_place(*produced, final_path); !moved) return failed(moved.error());
  remove_tree_quietly(*job_folder);

  std::string final_name = file_name_text(final_path);
  mark_download_completed(state, host, id, title, final_path, final_name);
  if (auto now = download_job_snapshot(state, id)) {
    if (now->status == DownloadStatus::Cancelling) {
      // A cancel between the last check and the completion: no file stays.
      finish_download_cancelled(state, host, id, final_path.string());
      return fail(DownloadErrorCode::Code::Cancelled);
    }
    emit_download_completed(host, *now);
  }
  return {};
}

void remove_interrupted_download_files(const std::string& id) {
  auto uuid = parse_uuid_text(id);
  auto temp = core::app_temp_dir();
  if (!uuid || *uuid != id || !temp) return;
  fs::path job_folder = *temp / ("dl-" + id);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(job_folder, ec))) return;
  std::string noted;
  {
    std::ifstream in(job_folder / kReservationNote, std::ios::binary);
    noted.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Only the empty file the run reserved goes: a file of the same name that
  // holds anything is not the reservation any more. The note, written before
  // the transfer starts, is what names it: the job's row may not have reached
  // the database yet when the run was killed, nor does it follow a name taken
  // again for another extension.
  fs::path reserved(noted);
  struct stat st {};
  if (!noted.empty() && reserved.is_absolute() && ::lstat(reserved.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ::unlink(reserved.c_str());
  fs::remove_all(job_folder, ec);
}

}  // namespace lumanto::downloads
