/*
 * Loads, checks and saves the settings record, and decides which tool paths and which key may
 * enter it. Stored text passes through parse_app_settings and app_settings_from_json into an
 * AppSettings; to_json and save_app_settings take it back to the table. Loading and saving each
 * call open_database for themselves, and nothing is kept here between calls. A save from the
 * interface first loads the stored record, checks the changed tool paths against it, sends a given
 * key to the key store, and only then writes the record.
 */
#include "core/settings.h"

#include <sys/stat.h>

#include <cerrno>

#include <array>
#include <filesystem>
#include <utility>

#include "core/database.h"
#include "core/groq_keys.h"
#include "core/json_parse.h"
#include "core/record_reader.h"
#include "core/text.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {

using TextField = std::string AppSettings::*;

struct FieldSpec {
  std::string_view name;
  TextField field;
};

// Only the reader uses this table. to_json lists the keys on its own, so a new text setting has to
// be added in both places with the same spelling.
constexpr std::array<FieldSpec, 9> kTextFields = {{
    {"output_folder", &AppSettings::output_folder},
    {"language", &AppSettings::language},
    {"ffmpeg_path", &AppSettings::ffmpeg_path},
    {"ytdlp_path", &AppSettings::ytdlp_path},
    {"piper_path", &AppSettings::piper_path},
    {"libreoffice_path", &AppSettings::libreoffice_path},
    {"tesseract_path", &AppSettings::tesseract_path},
    {"ghostscript_path", &AppSettings::ghostscript_path},
    {"groq_api_key", &AppSettings::groq_api_key},
}};

}  // namespace

Json to_json(const AppSettings& s) {
  Json j = Json::object();
  j["output_folder"] = s.output_folder;
  j["language"] = s.language;
  j["start_with_windows"] = s.start_with_windows;
  j["ffmpeg_path"] = s.ffmpeg_path;
  j["ytdlp_path"] = s.ytdlp_path;
  j["piper_path"] = s.piper_path;
  j["libreoffice_path"] = s.libreoffice_path;
  j["tesseract_path"] = s.tesseract_path;
  j["ghostscript_path"] = s.ghostscript_path;
  j["groq_api_key"] = s.groq_api_key;
  return j;
}

Result<AppSettings> app_settings_from_json(const Json& value) {
  if (auto ok = expect_struct(value, "AppSettings"); !ok) return fail(ok.error());
  AppSettings s;
  // These two are required below, so the default language must not stand in for a stored one. The
  // other members keep their defaults when their keys are absent.
  s.output_folder.clear();
  s.language.clear();
  // Keys are read in the order they stand; the first fault is the one told.
  for (const auto& [key, v] : value.items()) {
    // A key that matches nothing leaves ok as a success, so unknown keys are skipped. For
    // {"language": 5} the type fault is returned here, before the absence of output_folder is
    // noticed below.
    Result<void> ok;
    if (key == "start_with_windows") ok = read_bool(value, key, s.start_with_windows);
    for (const auto& spec : kTextFields)
      if (spec.name == key) ok = read_text(value, key, s.*spec.field);
    if (!ok) return fail(ok.error());
  }
  for (std::string_view key : {"output_folder", "language", "start_with_windows"})
    if (auto given = read_field(value, key, Presence::Required); !given) return fail(given.error());
  return s;
}

Result<AppSettings> parse_app_settings(std::string_view text) {
  auto value = parse_json_unique_keys(text);
  if (!value) return fail(value.error());
  return app_settings_from_json(*value);
}

Result<AppSettings> save_app_settings(const AppSettings& settings) {
  auto db = open_database();
  if (!db) return fail(db.error());
  auto st = db->prepare(
      "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return fail(st.error());
  // bind has SQLite copy the text, so the temporary from dump() may end with this line.
  st->bind(1, kSettingsKey).bind(2, to_json(settings).dump());
  if (auto r = st->run(); !r) return fail(r.error());
  return settings;
}

Result<AppSettings> load_app_settings() {
  std::optional<std::string> stored;
  {
    // The block ends this statement and database object before save_app_settings opens its own;
    // only the copied text leaves it.
    auto db = open_database();
    if (!db) return fail(db.error());
    auto st = db->prepare("SELECT value FROM settings WHERE key = ?1");
    if (!st) return fail(st.error());
    st->bind(1, kSettingsKey);
    auto row = st->step();
    if (!row) return fail(row.error());
    if (*row) stored = st->text(0);
  }
  // Stored text that fails to parse is answered as an error and left in place. Defaults are
  // written only when there is no row.
  if (stored) return parse_app_settings(*stored);
  return save_app_settings(AppSettings{});
}

// The checks go from the kind of file, through its name, to its execute bits, and the first that
// fails gives the message. is_regular_file follows links, so a link to a program is accepted. A
// tool name outside the chain below gets no name check of its own.
std::optional<std::string> validate_tool_executable(std::string_view tool, std::string_view path) {
  std::error_code ec;
  fs::path p{std::string(path)};
  if (!fs::is_regular_file(p, ec)) {
    // A path that is there but is no file says what it is instead.
    struct stat st {};
    const int err = ::stat(p.c_str(), &st) == 0 ? 0 : errno;
    if (err == 0 && S_ISDIR(st.st_mode)) return "La ruta es una carpeta. Elige el ejecutable instalado dentro de ella.";
    if (err == ELOOP) return "La ruta es un enlace que no lleva a ningún archivo (bucle de enlaces).";
    if (err == EACCES) return "No se puede leer la ruta (permiso denegado). Elige el ejecutable instalado.";
    return "El archivo no existe. Elige el ejecutable instalado, no el instalador.";
  }
  std::string raw = p.filename().string();
  // A name that isn't valid UTF-8 becomes empty: it passes the installer test but matches none of
  // the names below, so each tool listed there refuses it.
  std::string name = is_valid_utf8(raw) ? ascii_lower(raw) : std::string();
  if (name.find("setup") != std::string::npos || name.find("install") != std::string::npos)
    return "Ese archivo parece un instalador. Elige el programa ya instalado (por ejemplo gs).";

  auto one_of = [&](std::initializer_list<std::string_view> names) {
    for (auto n : names)
      if (name == n) return true;
    return false;
  };
  if (tool == "ffmpeg") {
    if (!one_of({"ffmpeg", "ffmpeg.exe"})) return "Para FFmpeg elige el programa ffmpeg.";
  } else if (tool == "yt-dlp") {
    if (name.find("yt-dlp") == std::string::npos && name.find("ytdlp") == std::string::npos)
      return "Para yt-dlp elige el programa yt-dlp.";
  } else if (tool == "piper") {
    if (!one_of({"piper", "piper.exe"})) return "Para Piper elige el programa piper.";
  } else if (tool == "tesseract") {
    if (!one_of({"tesseract", "tesseract.exe"})) return "Para Tesseract elige el programa tesseract.";
  } else if (tool == "ghostscript") {
    if (!one_of({"gs", "gs.exe", "gswin64c", "gswin32c", "gswin64c.exe", "gswin32c.exe"}))
      return "Para Ghostscript elige el programa gs (normalmente en /usr/bin), no el instalador.";
  } else if (tool == "libreoffice") {
    // rfind at position 0 tests the prefix only: libreoffice7.6 passes, my-libreoffice does not.
    if (!one_of({"soffice", "soffice.exe"}) && name.rfind("libreoffice", 0) != 0)
      return "Para LibreOffice elige el programa soffice.";
  }
  // Last: a file of the right name that can't run says so, not that it is the wrong one.
  constexpr auto kAnyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  // One execute bit of the three is enough: mode 0644 masked with 0111 leaves 0 and is refused,
  // while 0700 leaves 0100 and passes.
  if ((fs::status(p, ec).permissions() & kAnyExec) == fs::perms::none)
    return "El archivo no tiene permiso de ejecución. Elige el programa instalado.";
  return std::nullopt;
}

Json public_settings_json(AppSettings settings) {
  settings.groq_api_key.clear();
  return to_json(settings);
}

void settle_legacy_key(const AppSettings& settings) {
  if (!trim(settings.groq_api_key).empty()) (void)load_groq_key();
}

std::optional<std::string> check_tool_paths(const AppSettings& record, const AppSettings* stored) {
  using Field = std::string AppSettings::*;
  const std::array<std::pair<const char*, Field>, 6> tools = {{
      {"ffmpeg", &AppSettings::ffmpeg_path},
      {"yt-dlp", &AppSettings::ytdlp_path},
      {"piper", &AppSettings::piper_path},
      {"libreoffice", &AppSettings::libreoffice_path},
      {"tesseract", &AppSettings::tesseract_path},
      {"ghostscript", &AppSettings::ghostscript_path},
  }};
  for (const auto& [tool, field] : tools) {
    std::string_view trimmed = trim(record.*field);
    if (trimmed.empty()) continue;
    // Both sides are trimmed, so a difference in outer blanks alone doesn't cause a new check.
    if (stored != nullptr && trim((*stored).*field) == trimmed) continue;
    if (auto message = validate_tool_executable(tool, trimmed)) return message;
  }
  return std::nullopt;
}

Result<AppSettings> save_settings_from_interface(AppSettings record) {
  // Only the paths this save changes are checked: a stored path whose program
  // has since gone away must not block saving the language.
  auto current = load_app_settings();
  // When the load fails there is no record to compare with, so each path given is checked.
  const AppSettings* stored = current ? &*current : nullptr;
  if (auto message = check_tool_paths(record, stored)) return fail(AppError::msg(*message));

  if (!trim(record.groq_api_key).empty()) {
    // The key store comes first: if it fails, the function returns before the received record is
    // written. On success the field is blanked, so the new key doesn't reach the settings table.
    if (auto stored_key = store_groq_key(record.groq_api_key); !stored_key) return fail(stored_key.error());
    record.groq_api_key.clear();
  } else {
    // Keep whatever the stored record still holds there.
    record.groq_api_key = stored != nullptr ? stored->groq_api_key : std::string();
  }

  auto saved = save_app_settings(record);
  if (!saved) return fail(saved.error());
  settle_legacy_key(*saved);
  return saved;
}

}  // namespace lumanto::core
