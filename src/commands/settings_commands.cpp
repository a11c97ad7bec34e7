// get_settings and save_settings. The AI key never travels in the settings
// record: a key sent with it goes to the key store, the stored field is
// answered blank, and a blank field never removes a stored key.
#include <array>
#include <utility>

#include "commands/command_table.h"
#include "core/groq_keys.h"
#include "core/settings.h"
#include "core/text.h"

namespace lumanto::commands {

namespace {

// The record as the interface sees it.
Json public_json(core::AppSettings settings) {
  settings.groq_api_key.clear();
  return core::to_json(settings);
}

// A key still in the legacy field is moved into the key store on the way.
void settle_legacy_key(const core::AppSettings& settings) {
  if (!core::trim(settings.groq_api_key).empty()) (void)core::load_groq_key();
}

core::Result<Json> save_settings(const Args& args) {
  auto received = core::app_settings_from_json(args["settings"]);
  if (!received) return core::fail(received.error());
  core::AppSettings record = std::move(*received);

  const std::array<std::pair<const char*, const std::string*>, 6> tools = {{
      {"ffmpeg", &record.ffmpeg_path},
      {"yt-dlp", &record.ytdlp_path},
      {"piper", &record.piper_path},
      {"libreoffice", &record.libreoffice_path},
      {"tesseract", &record.tesseract_path},
      {"ghostscript", &record.ghostscript_path},
  }};
  for (const auto& [tool, path] : tools) {
    std::string_view trimmed = core::trim(*path);
    if (trimmed.empty()) continue;
    if (auto message = core::validate_tool_executable(tool, trimmed)) return core::fail(core::AppError::msg(*message));
  }

  if (!core::trim(record.groq_api_key).empty()) {
    if (auto stored = core::store_groq_key(record.groq_api_key); !stored) return core::fail(stored.error());
    record.groq_api_key.clear();
  } else {
    // Keep whatever the stored record still holds there.
    auto current = core::load_app_settings();
    record.groq_api_key = current ? current->groq_api_key : std::string();
  }

  auto saved = core::save_app_settings(record);
  if (!saved) return core::fail(saved.error());
  settle_legacy_key(*saved);
  return public_json(*saved);
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add({"get_settings", {}, [](Context&, const Args&) -> core::Result<Json> {
               auto settings = core::load_app_settings();
               if (!settings) return core::fail(settings.error());
               settle_legacy_key(*settings);
               return public_json(*settings);
             }});

  table.add({"save_settings",
             {{"settings", ArgType::Object, false,
               [](const Json& value) -> std::optional<std::string> {
                 auto read = core::app_settings_from_json(value);
                 if (read) return std::nullopt;
                 return read.error().text();
               }}},
             [](Context&, const Args& args) { return save_settings(args); }});
}

}  // namespace lumanto::commands
