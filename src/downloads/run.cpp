// The body of one download: metadata, a reserved name, yt-dlp into a private
// scratch folder, then the file moved over its reservation.
#include <cstdio>
#include <ctime>

#include "core/folders.h"
#include "core/text.h"
#include "downloads/naming.h"
#include "downloads/providers/yt_dlp.h"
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

// Moves the produced file over the reservation in one rename; across file
// systems the bytes are copied into the reserved file instead.
DownloadResult<void> move_into_place(const fs::path& produced, const fs::path& final_path) {
  std::error_code ec;
  if (final_path.has_parent_path()) {
    fs::create_directories(final_path.parent_path(), ec);
    if (ec) return fail(DownloadErrorCode::free(os_error_text(ec.value())));
  }
  fs::rename(produced, final_path, ec);
  if (!ec) return {};
  std::error_code copy_ec;
  fs::copy_file(produced, final_path, fs::copy_options::overwrite_existing, copy_ec);
  if (copy_ec) {
    if (copy_ec.value() == ENOSPC || copy_ec.value() == EDQUOT) return fail(DownloadErrorCode::Code::DiskFull);
    if (copy_ec.value() == EACCES || copy_ec.value() == EPERM || copy_ec.value() == EROFS)
      return fail(DownloadErrorCode::Code::PermissionDenied);
    return fail(DownloadErrorCode::free(os_error_text(copy_ec.value())));
  }
  remove_file_quietly(produced.string());
  return {};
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
    job.finished_at = unix_now();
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
    job.finished_at = unix_now();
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

}  // namespace lumanto::downloads
