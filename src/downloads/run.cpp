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

DownloadErrorCode publish_failure(const core::AppError& error) {
  if (error.text() == core::kDiskFullText) return DownloadErrorCode::Code::DiskFull;
  for (int err : {EACCES, EPERM, EROFS})
    if (error.text() == core::errno_text(err)) return DownloadErrorCode::Code::PermissionDenied;
  return DownloadErrorCode::free(error.text());
}

// Publishes the produced file over its reservation: in its place while the
// name still holds the empty file reserved, else under the next free name,
// so a file the user put there meanwhile stays.
DownloadResult<core::Published> move_into_place(const fs::path& produced, const core::Published& reserved) {
  auto placed = core::publish_over_reservation(produced, reserved.path, reserved.id);
  if (!placed) return fail(publish_failure(placed.error()));
  std::error_code ec;
  fs::remove(produced, ec);
  return *placed;
}

// Takes back the reservation while it is still the empty file made.
void take_back_reservation(const std::optional<core::Published>& reserved) {
  if (reserved) core::take_back(reserved->path, reserved->id, true);
}

// The reservation, noted in the job folder so that the next start can take
// it back if this run is killed before the file is in place: its device and
// inode on the first line, its path after.
void note_reservation(const fs::path& job_folder, const core::Published& reserved) {
  std::ofstream(job_folder / kReservationNote, std::ios::binary | std::ios::trunc)
      << reserved.id.device << ' ' << reserved.id.inode << '\n'
      << reserved.path.string();
}

std::optional<core::Published> parse_reservation_note(const std::string& noted) {
  std::size_t nl = noted.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  unsigned long long device = 0, inode = 0;
  char tail = 0;
  if (std::sscanf(noted.substr(0, nl).c_str(), "%llu %llu%c", &device, &inode, &tail) != 2) return std::nullopt;
  fs::path path(noted.substr(nl + 1));
  if (!path.is_absolute()) return std::nullopt;
  return core::Published{path, core::FileId{static_cast<dev_t>(device), static_cast<ino_t>(inode)}};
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
  std::optional<core::Published> reserved;
  std::optional<fs::path> job_folder;
  auto cancelled = [&]() -> DownloadResult<void> {
    take_back_reservation(reserved);
    finish_download_cancelled(state, host, id);
    return fail(DownloadErrorCode::Code::Cancelled);
  };
  auto failed = [&](const DownloadErrorCode& code) -> DownloadResult<void> {
    if (job_folder) remove_tree_quietly(*job_folder);
    take_back_reservation(reserved);
    mark_download_failed(state, host, id, download_error_code_str(code), download_error_message(code));
    if (auto now = download_job_snapshot(state, id)) emit_download_failed(host, *now);
    return fail(code);
  };

  if (cancel_requested()) return cancelled();
  update_download_job(state, host, id, [](DownloadJob& job) {
    job.status = DownloadStatus::ResolvingMetadata;
    job.progress = 2;
    job.phase_label = "Analizando enlace…";
  });
  MediaMetadata meta;
  // A cancel ends the probe's yt-dlp at once; checkpoint 2 then ends the job.
  if (auto probed = probe_media_metadata(state, in.source_url, cancel_requested)) meta = std::move(*probed);
  if (cancel_requested()) return cancelled();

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
  std::string reserved_name = file_name_text(reserved->path);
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
      return cancelled();
    }
    return failed(produced.error());
  }
  // Checked once more just before the move, so a late cancel still ends the
  // job cancelled rather than leaving it cancelling with a file in place.
  if (cancel_requested()) {
    remove_tree_quietly(*job_folder);
    return cancelled();
  }

  mark_download_finalizing(state, host, id);

  std::string actual_ext = produced->extension().string();
  if (!actual_ext.empty()) actual_ext.erase(0, 1);
  if (actual_ext.empty() || !core::is_valid_utf8(actual_ext)) actual_ext = expected_ext;
  if (!core::iequals_ascii(actual_ext, expected_ext)) {
    take_back_reservation(reserved);
    reserved.reset();
    auto again = unique_output_path(in.folder, stem, actual_ext);
    if (!again) return failed(again.error());
    reserved = *again;
    note_reservation(*job_folder, *reserved);
  }
  auto moved = move_into_place(*produced, *reserved);
  if (!moved) return failed(moved.error());
  // The reservation is the result now, or the user's file: neither is taken back.
  reserved.reset();
  remove_tree_quietly(*job_folder);
  const fs::path final_path = moved->path;

  std::string final_name = file_name_text(final_path);
  mark_download_completed(state, host, id, title, final_path, final_name);
  if (auto now = download_job_snapshot(state, id)) {
    if (now->status == DownloadStatus::Cancelling) {
      // A cancel between the last check and the completion: no file stays.
      core::take_back(moved->path, moved->id);
      finish_download_cancelled(state, host, id);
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
  // Only the empty file the run reserved goes: the same device and inode,
  // still of size 0. The note, written before the transfer starts, is what
  // names it: the job's row may not have reached the database yet when the
  // run was killed, nor does it follow a name taken again for another
  // extension.
  if (auto reservation = parse_reservation_note(noted)) core::take_back(reservation->path, reservation->id, true);
  fs::remove_all(job_folder, ec);
}

}  // namespace lumanto::downloads
