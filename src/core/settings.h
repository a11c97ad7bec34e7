#pragma once
// The user's preferences: one record stored as compact JSON under
// "app_settings_v1" in the settings table. There is no copy in memory.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::core {

inline constexpr std::string_view kSettingsKey = "app_settings_v1";

struct AppSettings {
  std::string output_folder;
  std::string language = "es";
  bool start_with_windows = false;
  std::string ffmpeg_path;
  std::string ytdlp_path;
  std::string piper_path;
  std::string libreoffice_path;
  std::string tesseract_path;
  std::string ghostscript_path;
  // Former place of the AI service key; the key store moves it out.
  std::string groq_api_key;

  bool operator==(const AppSettings&) const = default;
};

// The ten keys in their fixed order.
Json to_json(const AppSettings& settings);
// The stored text: a JSON value checked as a record. Errors carry the reader's
// words: "missing field `language`", "duplicate field `language`",
// "invalid type: integer `5`, expected a string".
Result<AppSettings> parse_app_settings(std::string_view text);
Result<AppSettings> app_settings_from_json(const Json& value);

// No stored record: the defaults are stored and answered.
Result<AppSettings> load_app_settings();
Result<AppSettings> save_app_settings(const AppSettings& settings);

// Nothing when the file is plausible as that tool's executable; otherwise the
// message for the user.
std::optional<std::string> validate_tool_executable(std::string_view tool, std::string_view path);

// The policy of the settings the interface sees and sends. The AI key never
// travels in the record: a key sent with it goes to the key store, the field
// is answered blank, and a blank field never removes a stored key.

// The record as the interface sees it.
Json public_settings_json(AppSettings settings);
// A key still in the legacy field is moved into the key store on the way.
void settle_legacy_key(const AppSettings& settings);
// The first tool path given (trimmed, not blank) that names no usable
// program: the checker's message. Paths equal to the stored record's (when
// given) are not checked again.
std::optional<std::string> check_tool_paths(const AppSettings& settings, const AppSettings* stored = nullptr);
// Saves a record the interface sent, by the rules above; answers the saved record.
Result<AppSettings> save_settings_from_interface(AppSettings received);

}  // namespace lumanto::core
