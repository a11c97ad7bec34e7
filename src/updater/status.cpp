/*
 * Turns updater states and errors into text and JSON, and edits the stored status. An
 * UpdateErrorCode becomes a fixed text through kCodes, and that text is what UpdateStatus keeps.
 * get, set_error and dismiss each hand a small edit to StatusStore::change and return its result,
 * so reads and writes take the same path.
 */
#include "updater/status.h"

#include <cmath>

#include "core/clock.h"
#include "core/version.h"

namespace lumanto::updater {

// These words go out as the "status" member of the JSON, so its readers depend on their spelling.
// A value outside the enum reads as idle.
std::string_view to_string(UpdateState state) {
  switch (state) {
    case UpdateState::Idle: return "idle";
    case UpdateState::Checking: return "checking";
    case UpdateState::UpToDate: return "up_to_date";
    case UpdateState::Available: return "available";
    case UpdateState::Downloading: return "downloading";
    case UpdateState::ReadyToInstall: return "ready_to_install";
    case UpdateState::WaitingForJobs: return "waiting_for_jobs";
    case UpdateState::Installing: return "installing";
    case UpdateState::MandatoryBlocked: return "mandatory_blocked";
    case UpdateState::Error: return "error";
  }
  return "idle";
}

namespace {
struct CodeRow {
  UpdateErrorCode code;
  std::string_view text;
  std::string_view message;
};
// Searched by code for the text and by text for the message. A new code needs a row here, or
// update_error_code reports it as UPDATE_CHECK_FAILED.
constexpr CodeRow kCodes[] = {
    {UpdateErrorCode::CheckFailed, "UPDATE_CHECK_FAILED", "No se pudo comprobar actualizaciones."},
    {UpdateErrorCode::ServerUnavailable, "UPDATE_SERVER_UNAVAILABLE", "Servidor de actualizaciones no disponible."},
    {UpdateErrorCode::ManifestInvalid, "UPDATE_MANIFEST_INVALID", "El manifiesto de actualización no es válido."},
    {UpdateErrorCode::SignatureInvalid, "UPDATE_SIGNATURE_INVALID", "La firma de la actualización no es válida."},
    {UpdateErrorCode::HashMismatch, "UPDATE_HASH_MISMATCH", "El archivo descargado no coincide con el hash esperado."},
    {UpdateErrorCode::DownloadFailed, "UPDATE_DOWNLOAD_FAILED", "Falló la descarga de la actualización."},
    {UpdateErrorCode::DiskFull, "UPDATE_DISK_FULL", "No hay espacio en disco para la actualización."},
    {UpdateErrorCode::Cancelled, "UPDATE_CANCELLED", "Actualización cancelada."},
    {UpdateErrorCode::InstallFailed, "UPDATE_INSTALL_FAILED", "No se pudo instalar la actualización."},
    {UpdateErrorCode::NotCompatible, "UPDATE_NOT_COMPATIBLE", "Esta actualización no es compatible con tu equipo."},
    {UpdateErrorCode::Required, "UPDATE_REQUIRED", "Debes actualizar Lumanto para continuar."},
};
}  // namespace

std::string_view update_error_code(UpdateErrorCode code) {
  for (const auto& row : kCodes)
    if (row.code == code) return row.text;
  return "UPDATE_CHECK_FAILED";
}

// Looks up by text because the status stores the code as text; an unknown text gives an empty
// view. The messages are constants, so the views stay valid.
std::string_view update_error_message(std::string_view code_text) {
  for (const auto& row : kCodes)
    if (row.text == code_text) return row.message;
  return {};
}

UpdateStatus default_update_status() {
  UpdateStatus s;
  s.current_version = std::string(core::kAppVersion);
  return s;
}

Json serialize_update_status(const UpdateStatus& s) {
  Json j = Json::object();
  j["status"] = std::string(to_string(s.status));
  j["current_version"] = s.current_version;
  j["available_version"] = or_null(s.available_version);
  j["channel"] = s.channel;
  j["mandatory"] = s.mandatory;
  j["notes"] = or_null(s.notes);
  // JSON has no form for NaN or infinity, so these are written as null, like an absent progress.
  if (s.download_progress && std::isfinite(*s.download_progress))
    j["download_progress"] = static_cast<double>(*s.download_progress);
  else
    j["download_progress"] = nullptr;
  j["error_code"] = or_null(s.error_code);
  j["error_message"] = or_null(s.error_message);
  j["last_checked_at"] = or_null(s.last_checked_at);
  return j;
}

void StatusStore::fill_defaults() {
  // An empty current_version marks a status not filled yet. The whole status is replaced then, so
  // edits made before this would be lost.
  if (status_.current_version.empty()) status_ = default_update_status();
}

UpdateStatus StatusStore::get() {
  return change([](UpdateStatus&) {});
}

// A failure also sets the time of the last check. Other fields, such as available_version and
// mandatory, stay as they were.
void record_update_error(UpdateStatus& s, UpdateErrorCode code) {
  std::string text(update_error_code(code));
  // Looked up first, because the text is moved into error_code below.
  s.error_message = std::string(update_error_message(text));
  s.status = UpdateState::Error;
  s.error_code = std::move(text);
  s.last_checked_at = core::unix_now();
}

UpdateStatus StatusStore::set_error(UpdateErrorCode code) {
  return change([&](UpdateStatus& s) { record_update_error(s, code); });
}

UpdateStatus StatusStore::dismiss() {
  return change([](UpdateStatus& s) {
    // A mandatory update can't be dismissed: its status stays unchanged. In other cases the notes
    // and the last check time survive.
    if (s.mandatory) return;
    s.status = UpdateState::Idle;
    s.available_version.reset();
    s.download_progress.reset();
    s.error_code.reset();
    s.error_message.reset();
  });
}

}  // namespace lumanto::updater
