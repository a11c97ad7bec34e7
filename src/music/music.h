#pragma once
// Text to speech with a Piper voice or the system voice (espeak-ng) as a
// tool job, and the voice catalogue with its Piper voice downloads.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/host.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/tool_context.h"
#include "core/tool_jobs.h"

namespace lumanto::music {

struct MusicToolOptions {
  std::string url;
  std::string text;
  std::string voice;
};

struct RunMusicToolRequest {
  std::string slug;
  std::string output_path;
  MusicToolOptions options;
};

core::Result<RunMusicToolRequest> parse_music_tool_request(const Json& value);

struct TtsVoice {
  std::string id;
  std::string label;
  std::string language;
  std::string quality;
  bool installed = false;
  std::optional<std::string> model_path;
  std::string engine;
};
// The seven keys in their fixed order; an absent model path is null.
Json tts_voice_json(const TtsVoice& voice);
TtsVoice system_voice();

struct PiperCatalogVoice {
  std::string_view id;
  std::string_view label;
  std::string_view language;
  std::string_view quality;
  // Paths on the voice hub, whole.
  std::string_view model_path;
  std::string_view config_path;
};
const std::vector<PiperCatalogVoice>& piper_voice_catalog();
inline constexpr std::string_view kDefaultPiperVoice = "es_ES-davefx-medium";
inline constexpr std::size_t kMinVoiceFileBytes = 1024;

// The hub's base address: LUMANTO_VOICE_HUB_BASE, else the build's default.
std::string voice_hub_base();

// Voice installs of the program: one at a time per voice.
struct VoiceInstalls {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> per_voice;
  std::shared_ptr<std::mutex> of(std::string_view id);
};

core::Result<std::filesystem::path> piper_voices_dir();
core::Result<std::filesystem::path> piper_model_path(std::string_view id);
core::Result<std::filesystem::path> piper_config_path(std::string_view id);
bool piper_voice_files_present(std::string_view id);
core::Result<std::filesystem::path> ensure_piper_voice(VoiceInstalls& installs, std::string_view voice_id,
                                                       const core::ToolContext& ctx = {});
core::Result<void> download_voice_file(std::string_view url, const std::filesystem::path& destination,
                                       const core::ToolContext& ctx = {});

std::vector<TtsVoice> tts_voice_catalog();
core::Result<TtsVoice> ensure_tts_voice(VoiceInstalls& installs, std::string_view voice_id);

// The work of one job on a blocking thread; answers the WAV written.
core::Result<std::vector<std::filesystem::path>> music_tool_task(VoiceInstalls& installs, const std::string& slug,
                                                                 const std::filesystem::path& output,
                                                                 const MusicToolOptions& options,
                                                                 const core::ToolContext& ctx = {});

// The output path with the extension "wav" in place of its last one.
std::filesystem::path wav_target(const std::filesystem::path& output);

struct MusicJobs {
  std::shared_ptr<core::ToolJobRegistry> jobs;
  std::shared_ptr<VoiceInstalls> installs;
};
std::string start_music_job(core::Host& host, core::Runtime& runtime, const MusicJobs& state,
                            RunMusicToolRequest request);

}  // namespace lumanto::music
