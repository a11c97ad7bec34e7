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

}  // namespace lumanto::core
