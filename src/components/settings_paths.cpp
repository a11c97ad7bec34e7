/*
 * Reads and updates the user's own executable paths in the settings record. Reading maps a
 * component id to its field and returns the value, raw or trimmed. Updating loads the record,
 * checks the new path, tries the program and saves only when all of that succeeded, so a refused
 * path leaves the stored one as it was.
 */
#include "components/settings_paths.h"

#include "components/health.h"
#include "components/verifier.h"
#include "core/path_rules.h"

namespace lumanto::components {

using K = ComponentId::Kind;

namespace {

// Returns a pointer into s, so it is valid only as long as that record lives. Ids are matched in
// their canonical spelling.
std::string* field_of(std::string_view id, core::AppSettings& s) {
  if (id == "ghostscript") return &s.ghostscript_path;
  if (id == "tesseract") return &s.tesseract_path;
  if (id == "libreoffice") return &s.libreoffice_path;
  if (id == "ffmpeg") return &s.ffmpeg_path;
  if (id == "yt-dlp") return &s.ytdlp_path;
  if (id == "piper") return &s.piper_path;
  return nullptr;
}

}  // namespace

std::optional<std::string> user_path_setting(const ComponentId& id, const core::AppSettings& settings) {
  if (!user_path_field(id)) return std::nullopt;
  // field_of needs a record it may hand out for writing, so a const one is copied first.
  core::AppSettings copy = settings;
  std::string* f = field_of(component_key(id), copy);
  if (f == nullptr) return std::nullopt;
  return *f;
}

std::optional<std::string> user_component_path(const ComponentId& id, const core::AppSettings& settings) {
  auto v = user_path_setting(id, settings);
  if (!v) return std::nullopt;
  std::string t = trim_ws(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

core::Result<std::optional<std::string>> load_user_path_setting(const ComponentId& id) {
  auto settings = core::load_app_settings();
  if (!settings) return core::fail(settings.error());
  return user_path_setting(id, *settings);
}

core::Result<void> update_user_component_path(std::string_view component_id, std::string_view path) {
  auto settings = core::load_app_settings();
  if (!settings) return core::fail(settings.error());
  std::string trimmed = trim_ws(path);
  // A blank path clears the setting; any other must be absolute.
  if (!trimmed.empty())
    if (auto ok = core::require_absolute_path(trimmed); !ok) return ok;
  if (!trimmed.empty())
    if (auto why = core::validate_tool_executable(component_id, trimmed)) return core::fail(core::AppError::msg(*why));
  // Points into the loaded record, so the assignment below changes what is saved. Looking it up
  // before the probe means that no program is started for a component without a field.
  std::string* field = field_of(component_id, *settings);
  if (field == nullptr) return core::fail(core::AppError::msg("Componente no soporta ruta personalizada"));
  // A program that doesn't run is no path to keep: Settings would show it
  // ready and every tool would then fail on it.
  if (auto id = parse_component_id(component_id); id && !trimmed.empty()) {
    // A probe that could not be made and a program that answered as unhealthy are separate
    // failures, and both return before the save.
    auto report = probe_component_health(*id, trimmed, kPathCheckTimeout);
    if (!report) return core::fail(report.error().to_app_error());
    if (!report->healthy) return core::fail(core::AppError::msg(report->message));
  }
  *field = trimmed;
  auto saved = core::save_app_settings(*settings);
  if (!saved) return core::fail(saved.error());
  return {};
}

}  // namespace lumanto::components
