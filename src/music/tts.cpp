// Speech synthesis: Piper with a voice model, or the system voice
// (espeak-ng), each writing a WAV in a scratch folder of its own that is then
// copied into place.
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>

#include "components/components.h"
#include "core/atomic_file.h"
#include "core/external_run.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/path_rules.h"
#include "core/settings.h"
#include "core/temp_journal.h"
#include "core/text.h"
#include "core/uuid.h"
#include "music/music.h"

namespace lumanto::music {

namespace fs = std::filesystem;
using core::AppError;
using core::Result;

namespace {

constexpr std::string_view kLogTarget = "lumanto_desktop_lib::music::tts";
// The error text in music_tool_task spells this number out, so the two must change together.
constexpr std::size_t kMaxTextChars = 5000;
// A long text on a slow machine still ends well within this.
constexpr auto kSpeechTimeLimit = std::chrono::minutes(10);

bool is_voice_wav(const fs::path& wav, bool require_riff) {
  std::error_code ec;
  // A plain WAV header takes 44 bytes, so a file of 43 is refused. On failure file_size answers a
  // huge value that would pass the size test, which is why ec is tested after it.
  if (!fs::is_regular_file(wav, ec) || fs::file_size(wav, ec) < 44 || ec) return false;
  if (!require_riff) return true;
  std::ifstream in(wav, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return in.gcount() == 4 && std::string_view(magic, 4) == "RIFF";
}

// Errors are dropped so that a failed cleanup can't replace the result or error the caller is
// about to return.
void remove_folder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The fresh UUID gives each run its own folder, so jobs running together don't write over each
// other's fixed file names.
Result<fs::path> scratch_folder(std::string_view prefix) {
  auto temp = core::app_temp_dir();
  if (!temp) return core::fail(temp.error());
  fs::path dir = *temp / (std::string(prefix) + core::uuid_v4());
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::fail(AppError::io(ec));
  return dir;
}

// Picks the line of Piper's stderr to show the user. "loading\r\nbad model\r\n\r\n" gives "bad
// model": blank lines don't replace the last text found, and text with no content gives an empty
// string.
std::string last_non_blank_line(std::string_view text) {
  std::string decoded = core::to_utf8_lossy(text);
  std::string_view all = decoded;
  std::string last;
  std::size_t pos = 0;
  // With <= a text that ends in a newline gets one more pass on an empty line, and the missing
  // newline then ends the loop.
  while (pos <= all.size()) {
    auto nl = all.find('\n', pos);
    std::string_view line = all.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto t = core::trim(line);
    if (!t.empty()) last = std::string(t);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return last;
}

// The system voice is looked for on PATH, as the system's own program.
std::optional<fs::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view all = path;
  while (!all.empty()) {
    auto colon = all.find(':');
    std::string_view dir = all.substr(0, colon);
    // Empty and relative entries are skipped, because they would be resolved against the working
    // directory. With "/usr/bin::bin:/bin" only /usr/bin and /bin are searched.
    if (!dir.empty() && dir.front() == '/') {
      fs::path candidate = fs::path(std::string(dir)) / std::string(name);
      std::error_code ec;
      // Directories usually carry the execute bit too, so access alone would accept a folder of
      // that name.
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    all.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Spanish is the answer for unreadable settings as well as for a language other than "en".
std::string system_voice_language() {
  auto settings = core::load_app_settings();
  return settings && settings->language == "en" ? "en" : "es";
}

}  // namespace

fs::path wav_target(const fs::path& output) { return core::with_extension(output, "wav"); }

namespace {

// The scratch WAV is ours and is published at the target. The output the
// user chose is replaced; a name made by swapping the extension for .wav
// never replaces a file: it takes the next free name.
Result<fs::path> copy_wav_to_output(const fs::path& source, const fs::path& output) {
  if (auto ok = core::ensure_parent_dir(output); !ok) return core::fail(ok.error());
  fs::path target = wav_target(output);
  auto placed = core::publish_file(source, target, core::on_taken_for(target, output));
  if (!placed) return core::fail(placed.error());
  // This can differ from target when that name was taken, so callers must report this path and not
  // work it out again.
  return placed->path;
}

// Writes the text to a scratch file, has espeak-ng turn it into speech.wav in the same folder and
// publishes that file. The text must already be trimmed and checked by music_tool_task.
Result<fs::path> speak_with_system_voice(std::string_view text, const fs::path& output, const core::ToolContext& ctx) {
  auto dir = scratch_folder("sapi-");
  if (!dir) return core::fail(dir.error());
  fs::path wav = *dir / "speech.wav", input = *dir / "text.txt";
  // The text goes through a file: on the command line a leading "-" would
  // be read as an option.
  {
    std::ofstream out(input, std::ios::binary);
    out << text;
    // The flush brings a write error out here, and the end of the block closes the file before
    // espeak-ng opens it.
    if (!out.flush()) return core::fail(AppError::io(std::error_code(errno, std::generic_category())));
  }
  auto espeak = find_on_path("espeak-ng");
  if (!espeak) return core::fail(AppError::msg("Síntesis de voz: espeak-ng no está instalado"));
  core::ExternalRun run;
  run.program = *espeak;
  // "-b 1" declares the input as UTF-8, which accented Spanish text needs, and "-w" sends the
  // sound to a file instead of the speakers.
  run.args = {"-v", system_voice_language(), "-b", "1", "-w", wav.string(), "-f", input.string()};
  run.name = "La síntesis de voz";
  run.capture = true;
  run.working_dir = *dir;
  run.time_limit = kSpeechTimeLimit;
  auto done = core::run_external(run, ctx);
  if (!done) {
    if (done.error().kind() == AppError::Kind::Io) return core::fail(AppError::msg("Síntesis de voz: " + done.error().text()));
    remove_folder(*dir);
    return core::fail(done.error());
  }
  // espeak-ng answers 0 even when it could not write the file.
  if (!done->success() || !is_voice_wav(wav, true)) {
    remove_folder(*dir);
    return core::fail(AppError::msg("No se pudo generar el audio con la voz del sistema"));
  }
  auto written = copy_wav_to_output(wav, output);
  if (!written) return written;
  remove_folder(*dir);
  return written;
}

// Gets the model first, which may mean a download, then feeds Piper the text on stdin and
// publishes the WAV it leaves. A failure to get the model returns before there is a scratch folder
// to clean up.
Result<fs::path> speak_with_piper(VoiceInstalls& installs, const fs::path& piper, std::string_view voice,
                                  std::string_view text, const fs::path& output, const core::ToolContext& ctx) {
  auto model = ensure_piper_voice(installs, voice, ctx);
  if (!model) return core::fail(model.error());
  auto dir = scratch_folder("tts-");
  if (!dir) return core::fail(dir.error());
  fs::path wav = *dir / "out.wav";
  core::ExternalRun run;
  run.program = piper;
  run.args = {"--model", model->string(), "--output_file", wav.string()};
  run.stdin_data = std::string(text);
  run.capture = true;
  run.name = "Piper";
  run.time_limit = kSpeechTimeLimit;
  auto done = core::run_external(run, ctx);
  if (!done) {
    if (done.error().kind() == AppError::Kind::Io)
      return core::fail(AppError::msg("No se pudo iniciar Piper: " + done.error().text()));
    remove_folder(*dir);
    // The error keeps its kind, because music_tool_task looks for Cancelled before it tries the
    // system voice.
    return core::fail(done.error());
  }
  if (done->success() && is_voice_wav(wav, false)) {
    auto written = copy_wav_to_output(wav, output);
    if (!written) return written;
    remove_folder(*dir);
    return written;
  }
  // Reached when Piper ran but failed or left no usable WAV, so its own last words are the best
  // explanation to pass on.
  std::string detail = last_non_blank_line(done->stderr_text);
  remove_folder(*dir);
  return core::fail(AppError::msg("Piper no generó audio (" + (detail.empty() ? std::string("sin detalle") : detail) +
                                  "). Prueba otra voz o la del sistema."));
}

}  // namespace

// Checks the request, then chooses the engine. A voice named by the user is either spoken as asked
// or reported as an error; only an empty voice lets the task move from Piper to the system voice.
Result<std::vector<fs::path>> music_tool_task(VoiceInstalls& installs, const std::string& slug, const fs::path& output,
                                              const MusicToolOptions& options, const core::ToolContext& ctx) {
  if (auto ok = core::ensure_parent_dir(output); !ok) return core::fail(ok.error());
  if (slug != "text-to-speech") return core::fail(AppError::validation("Herramienta de música desconocida: " + slug));
  std::string_view text = core::trim(options.text);
  if (text.empty()) return core::fail(AppError::validation("Escribe el texto a convertir en audio"));
  // Measured on the decoded text and not on its bytes: 5000 letters "ñ" take 10000 bytes and still
  // pass.
  if (core::decode_utf8_lossy(text).size() > kMaxTextChars)
    return core::fail(AppError::validation("El texto supera el límite de 5000 caracteres"));
  std::string voice(core::trim(options.voice));
  auto one = [](Result<fs::path> p) -> Result<std::vector<fs::path>> {
    if (!p) return core::fail(p.error());
    return std::vector<fs::path>{*p};
  };
  // "system" is the id and "sapi" the engine name that system_voice() gives the same voice, so
  // either one selects it, in upper or lower case.
  if (core::iequals_ascii(voice, "system") || core::iequals_ascii(voice, "sapi"))
    return one(speak_with_system_voice(text, output, ctx));
  auto piper = components::find_external_tool(components::ComponentId::of(components::ComponentId::Kind::Piper));
  if (!piper || piper->executable_path.empty()) {
    // No voice was asked for, so espeak-ng may stand in for the missing Piper.
    if (voice.empty()) return one(speak_with_system_voice(text, output, ctx));
    return core::fail(
        AppError::validation("Esta voz necesita Piper TTS. Instálalo en Configuración → Componentes."));
  }
  auto spoken = speak_with_piper(installs, piper->executable_path, voice.empty() ? kDefaultPiperVoice : voice, text,
                                 output, ctx);
  // Three results are final: success, a failure of a voice the user named, and a cancelled job.
  // Going on after a cancel would start a second engine for work the user has stopped. An empty
  // voice whose Piper run exits with an error gets past this line.
  if (spoken || !voice.empty() || spoken.error().kind() == AppError::Kind::Cancelled) return one(std::move(spoken));
  log::warn(kLogTarget, "Piper falló, probando voz del sistema: " + spoken.error().display());
  // If this fails too, the user sees the system voice's error, and Piper's is found only in the
  // log.
  return one(speak_with_system_voice(text, output, ctx));
}

}  // namespace lumanto::music
