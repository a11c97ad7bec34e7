/*
 * Turns download jobs and their errors into words, messages and JSON, and judges status changes.
 * Two tables pair the kinds and statuses with their words and serve both directions, so a word
 * written by to_string is read back as the same value by the matching parser. An error has three
 * forms, which differ in what becomes of free text: a fixed code, the text itself, or a Spanish
 * message. The transition rules and the change stamp stand apart: neither calls the other, nor
 * does to_json, so a caller that changes a job has to combine them.
 */
#include "downloads/job.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core/clock.h"
#include "core/error.h"
#include "core/text.h"

namespace lumanto::downloads {

namespace {
// The size is written out. Raising it without adding a row leaves a last pair of MediaAudio and an
// empty text, and an empty text would then parse as MediaAudio instead of Other.
constexpr std::array<std::pair<DownloadKind, std::string_view>, 7> kKinds{{
    {DownloadKind::MediaAudio, "media_audio"},
    {DownloadKind::MediaVideo, "media_video"},
    {DownloadKind::HttpFile, "http_file"},
    {DownloadKind::Component, "component"},
    {DownloadKind::AppUpdate, "app_update"},
    {DownloadKind::AiAsset, "ai_asset"},
    {DownloadKind::Other, "other"},
}};

// A new status needs a row here as well as in the enum. Without one to_string writes it as
// "failed", and reading that word back gives a failed job.
constexpr std::array<std::pair<DownloadStatus, std::string_view>, 14> kStatuses{{
    {DownloadStatus::Queued, "queued"},
    {DownloadStatus::ResolvingMetadata, "resolving_metadata"},
    {DownloadStatus::WaitingForNetwork, "waiting_for_network"},
    {DownloadStatus::Downloading, "downloading"},
    {DownloadStatus::Processing, "processing"},
    {DownloadStatus::Merging, "merging"},
    {DownloadStatus::Converting, "converting"},
    {DownloadStatus::Finalizing, "finalizing"},
    {DownloadStatus::Cancelling, "cancelling"},
    {DownloadStatus::Completed, "completed"},
    {DownloadStatus::Failed, "failed"},
    {DownloadStatus::Cancelled, "cancelled"},
    {DownloadStatus::Paused, "paused"},
    {DownloadStatus::Interrupted, "interrupted"},
}};

constexpr std::string_view kGenericFailure = "No se pudo completar la descarga.";

Json path_text(const std::optional<std::string>& v) { return v ? Json(core::to_utf8_lossy(*v)) : Json(nullptr); }
}  // namespace

std::string_view to_string(DownloadKind kind) {
  for (auto& [k, name] : kKinds)
    if (k == kind) return name;
  return "other";
}

std::string_view to_string(DownloadStatus status) {
  for (auto& [s, name] : kStatuses)
    if (s == status) return name;
  return "failed";
}

// The switch has no default, so a compiler that checks enum switches can point at a reason left
// out. The return after it covers a value outside the enum.
std::string_view to_string(CancellationReason reason) {
  switch (reason) {
    case CancellationReason::UserRequested: return "user_requested";
    case CancellationReason::AppShutdown: return "app_shutdown";
    case CancellationReason::SystemShutdown: return "system_shutdown";
    case CancellationReason::UpdateRestart: return "update_restart";
  }
  return "user_requested";
}

// Compares exact bytes, case included: "paused" gives Paused, while "Paused" matches no row and
// gives Failed, a terminal status.
DownloadStatus parse_download_status(std::string_view text) {
  for (auto& [s, name] : kStatuses)
    if (name == text) return s;
  return DownloadStatus::Failed;
}

DownloadKind parse_download_kind(std::string_view text) {
  for (auto& [k, name] : kKinds)
    if (name == text) return k;
  return DownloadKind::Other;
}

// Paused is not in the list, so is_active counts a paused job as active. Interrupted is in it, and
// the transition rules agree by letting nothing follow it.
bool is_terminal(DownloadStatus s) {
  return s == DownloadStatus::Completed || s == DownloadStatus::Failed || s == DownloadStatus::Cancelled ||
         s == DownloadStatus::Interrupted;
}

std::string download_error_code_str(const DownloadErrorCode& code) {
  using C = DownloadErrorCode::Code;
  switch (code.code()) {
    case C::NetworkOffline: return "NETWORK_OFFLINE";
    case C::MetadataFailed: return "DOWNLOAD_METADATA_FAILED";
    case C::ComponentMissing: return "DOWNLOAD_COMPONENT_MISSING";
    case C::FfmpegFailed: return "DOWNLOAD_FFMPEG_FAILED";
    case C::Cancelled: return "DOWNLOAD_CANCELLED";
    case C::DiskFull: return "DOWNLOAD_DISK_FULL";
    case C::PermissionDenied: return "DOWNLOAD_PERMISSION_DENIED";
    case C::InvalidUrl: return "DOWNLOAD_INVALID_URL";
    case C::Free: return "DOWNLOAD_FAILED";
  }
  return "DOWNLOAD_FAILED";
}

// Free text comes back unchanged even when it is empty; the fixed codes share their strings with
// download_error_code_str.
std::string download_error_code_text(const DownloadErrorCode& code) {
  if (code.code() == DownloadErrorCode::Code::Free) return code.text();
  return download_error_code_str(code);
}

std::string download_error_message(const DownloadErrorCode& code) {
  using C = DownloadErrorCode::Code;
  switch (code.code()) {
    case C::NetworkOffline: return "Sin conexión a internet.";
    case C::MetadataFailed: return "No se pudo obtener la información del contenido.";
    case C::ComponentMissing: return "Falta yt-dlp. Instálalo desde Configuración.";
    case C::FfmpegFailed: return "FFmpeg no pudo procesar el archivo.";
    case C::Cancelled: return "Descarga cancelada.";
    case C::DiskFull: return std::string(core::kDiskFullText);
    case C::PermissionDenied: return "Sin permiso para escribir en la carpeta.";
    case C::InvalidUrl: return "URL no válida.";
    case C::Free: break;
  }
  const std::string& t = code.text();
  // Free text reaches the user only when it says something short. The limit counts bytes, not
  // characters: 200 bytes pass, 201 give the generic message, and accented letters take two bytes
  // each in UTF-8.
  if (t.empty() || t == "DOWNLOAD_FAILED" || t.size() > 200) return std::string(kGenericFailure);
  return t;
}

Json progress_json(std::optional<float> progress) {
  // JSON has no number for NaN or infinity, so they become null like an absent progress.
  if (!progress || !std::isfinite(*progress)) return nullptr;
  // The shortest text of the float, read back as a double, so 38.75 is not
  // written as 38.750000000000004 and the value reads back the same.
  char buf[64];
  // The shortest form of a float takes far fewer than 64 characters, so there is room left for the
  // terminator that strtod needs.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *progress);
  if (ec != std::errc()) return static_cast<double>(*progress);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

Json to_json(const DownloadJob& job) {
  Json j = Json::object();
  j["id"] = job.id;
  j["kind"] = to_string(job.kind);
  j["tool_slug"] = job.tool_slug;
  // An absent key and a null differ for the reader: this field, final_filename and
  // cancellation_reason vanish when unset, while or_null keeps the key in place.
  if (job.source_url) j["source_url"] = *job.source_url;
  j["display_title"] = job.display_title;
  j["source_title"] = or_null(job.source_title);
  if (job.final_filename) j["final_filename"] = *job.final_filename;
  j["status"] = to_string(job.status);
  j["progress"] = progress_json(job.progress);
  j["phase_label"] = or_null(job.phase_label);
  j["downloaded_bytes"] = or_null(job.downloaded_bytes);
  j["total_bytes"] = or_null(job.total_bytes);
  j["speed_bytes_per_second"] = or_null(job.speed_bytes_per_second);
  j["eta_seconds"] = or_null(job.eta_seconds);
  j["output_path"] = path_text(job.output_path);
  Json temps = Json::array();
  // The conversion may replace bytes, so a path taken from this JSON need not open the file; file
  // work has to use the job's own strings.
  for (auto& p : job.temporary_paths) temps.push_back(core::to_utf8_lossy(p));
  j["temporary_paths"] = std::move(temps);
  j["created_at"] = job.created_at;
  j["started_at"] = or_null(job.started_at);
  j["finished_at"] = or_null(job.finished_at);
  j["error_code"] = or_null(job.error_code);
  j["error_message"] = or_null(job.error_message);
  if (job.cancellation_reason) j["cancellation_reason"] = to_string(*job.cancellation_reason);
  j["revision"] = job.revision;
  j["updated_at"] = job.updated_at;
  return j;
}

Json to_json(const std::vector<DownloadJob>& jobs) {
  Json out = Json::array();
  for (auto& job : jobs) out.push_back(to_json(job));
  return out;
}

// The order of the tests matters. Equal statuses pass first, even terminal ones, so repeated
// progress updates are allowed; the ended and cancelling statuses are settled next, and the switch
// sees just the rest.
bool is_status_transition_allowed(DownloadStatus from, DownloadStatus to) {
  using S = DownloadStatus;
  if (from == to) return true;
  if (from == S::Completed || from == S::Failed || from == S::Cancelled) return false;
  // A cancelling job can only end, and not as completed: work that finishes after the cancel has
  // to settle as failed, cancelled or interrupted.
  if (from == S::Cancelling) return to == S::Failed || to == S::Cancelled || to == S::Interrupted;
  if (from == S::Interrupted) return false;
  // Any job still under way may be cancelled, fail or be interrupted, so the lists below name just
  // the ordinary steps.
  if (to == S::Cancelling || to == S::Failed || to == S::Cancelled || to == S::Interrupted) return true;
  auto any = [to](std::initializer_list<S> set) {
    for (S s : set)
      if (s == to) return true;
    return false;
  };
  // Completed is reached through Finalizing alone. A plain download goes Queued, Downloading,
  // Finalizing, Completed; a jump from Downloading to Completed is refused. Paused can be entered
  // from Queued and Downloading only.
  switch (from) {
    case S::Queued: return any({S::ResolvingMetadata, S::WaitingForNetwork, S::Downloading, S::Paused});
    case S::ResolvingMetadata: return to == S::Downloading;
    case S::WaitingForNetwork: return any({S::Queued, S::ResolvingMetadata, S::Downloading});
    case S::Downloading: return any({S::Processing, S::Merging, S::Converting, S::Finalizing, S::Paused});
    case S::Processing: return any({S::Downloading, S::Merging, S::Converting, S::Finalizing});
    case S::Merging: return any({S::Processing, S::Converting, S::Finalizing});
    case S::Converting: return any({S::Processing, S::Finalizing});
    case S::Finalizing: return to == S::Completed;
    case S::Paused: return any({S::Queued, S::Downloading});
    default: return false;
  }
}

void touch_download_job(DownloadJob& job) {
  // At the maximum the revision stays put. Wrapping to 0 would make the newest state look like the
  // oldest to a reader that compares revisions.
  if (job.revision != std::numeric_limits<std::uint64_t>::max()) ++job.revision;
  job.updated_at = core::unix_now();
}

}  // namespace lumanto::downloads
