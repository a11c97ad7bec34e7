// The Piper voices: the catalogue of downloadable voices, the voices folder,
// and installs over HTTPS into it.
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "core/folders.h"
#include "core/http_client.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "music/music.h"

#ifndef LUMANTO_VOICE_HUB_BASE_DEFAULT
// The build can define another base, and the environment variable read in voice_hub_base()
// overrides both.
#define LUMANTO_VOICE_HUB_BASE_DEFAULT "https://huggingface.co"
#endif

namespace lumanto::music {

namespace fs = std::filesystem;
using core::AppError;
using core::Result;

namespace {

// The paths are joined from adjacent string literals, so id and folder must be literals and the
// views in the row stay valid for the whole run. Both paths start with a slash, which
// voice_hub_base() relies on.
#define LUMANTO_VOICE_ROW(id, label, lang, quality, folder)                                           \
  PiperCatalogVoice {                                                                                  \
    id, label, lang, quality, "/rhasspy/piper-voices/resolve/v1.0.0/" folder "/" id ".onnx?download=true", \
        "/rhasspy/piper-voices/resolve/v1.0.0/" folder "/" id ".onnx.json?download=true"               \
  }

// A path that can't be examined counts as missing instead of throwing.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A voice id that can only name a file of the voices folder.
bool is_plain_voice_id(std::string_view id) {
  // Without a slash the id can't leave the folder: "../x" is refused, while ".." passes but
  // becomes the file name "...onnx" once the extension is added.
  if (id.empty()) return false;
  // The unsigned type matters, as std::isalnum is undefined for negative values such as the bytes
  // of an accented letter.
  for (unsigned char c : id)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
  return true;
}

std::string_view trim(std::string_view s) { return core::trim(s); }

// The suffix is added at the end, so "x.onnx.part" no longer ends in .onnx and tts_voice_catalog()
// passes over a download in progress.
fs::path with_part(const fs::path& p) { return fs::path(p.string() + ".part"); }

}  // namespace

// Built on the first call and kept until the program ends, so pointers to its rows stay valid.
const std::vector<PiperCatalogVoice>& piper_voice_catalog() {
  static const std::vector<PiperCatalogVoice> rows = {
      LUMANTO_VOICE_ROW("es_ES-davefx-medium", "Español · DaveFX (media)", "es", "medium", "es/es_ES/davefx/medium"),
      LUMANTO_VOICE_ROW("es_ES-sharvard-medium", "Español · Sharvard (media)", "es", "medium",
                        "es/es_ES/sharvard/medium"),
      LUMANTO_VOICE_ROW("es_ES-carlfm-x_low", "Español · Carlfm (rápida)", "es", "x_low", "es/es_ES/carlfm/x_low"),
      LUMANTO_VOICE_ROW("en_US-amy-medium", "English · Amy (medium)", "en", "medium", "en/en_US/amy/medium"),
      LUMANTO_VOICE_ROW("en_US-lessac-medium", "English · Lessac (medium)", "en", "medium", "en/en_US/lessac/medium"),
  };
  return rows;
}

std::string voice_hub_base() {
  const char* env = std::getenv("LUMANTO_VOICE_HUB_BASE");
  std::string base = env != nullptr && *env != '\0' ? env : LUMANTO_VOICE_HUB_BASE_DEFAULT;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The lock covers only the map lookup. The caller locks the returned mutex afterwards, so a long
// download of one voice doesn't hold up another. The entry stays in the map, so later callers with
// the same id get the same mutex.
std::shared_ptr<std::mutex> VoiceInstalls::of(std::string_view id) {
  std::lock_guard guard(lock);
  auto it = per_voice.find(id);
  if (it == per_voice.end()) it = per_voice.emplace(std::string(id), std::make_shared<std::mutex>()).first;
  return it->second;
}

Json tts_voice_json(const TtsVoice& v) {
  Json out = Json::object();
  out["id"] = v.id;
  out["label"] = v.label;
  out["language"] = v.language;
  out["quality"] = v.quality;
  out["installed"] = v.installed;
  out["model_path"] = or_null(v.model_path);
  out["engine"] = v.engine;
  return out;
}

// This voice has no model file, so its path is null and it is listed as installed without a check
// for the program.
TtsVoice system_voice() {
  return {"system", "Voz del sistema (espeak-ng)", "system", "system", true, std::nullopt, "sapi"};
}

// Creates the folder when needed, so even asking whether a voice is present can make it.
Result<fs::path> piper_voices_dir() {
  auto components = core::components_dir();
  if (!components) return core::fail(components.error());
  fs::path dir = *components / "piper-voices";
  if (auto ok = core::create_dir_all(dir); !ok) return core::fail(ok.error());
  return dir;
}

// The id is joined as it comes, so it must be a catalogue id or have passed is_plain_voice_id.
Result<fs::path> piper_model_path(std::string_view id) {
  auto dir = piper_voices_dir();
  if (!dir) return dir;
  return *dir / (std::string(id) + ".onnx");
}

Result<fs::path> piper_config_path(std::string_view id) {
  auto dir = piper_voices_dir();
  if (!dir) return dir;
  return *dir / (std::string(id) + ".onnx.json");
}

// Both files are needed, since Piper can't use a model without its configuration. A folder that
// can't be reached reads as a voice not present.
bool piper_voice_files_present(std::string_view id) {
  auto model = piper_model_path(id);
  auto config = piper_config_path(id);
  return model && config && is_file(*model) && is_file(*config);
}

// Fetches one file straight to the destination and turns each kind of failure into a message for
// the user. A caller that needs the final name to appear only when complete must pass a temporary
// name, as ensure_piper_voice does.
Result<void> download_voice_file(std::string_view url, const fs::path& destination, const core::ToolContext& ctx) {
  if (url.size() < 8 || !url.starts_with("https://"))
    return core::fail(AppError::validation("Solo HTTPS para voces Piper."));
  if (auto ok = core::create_dir_all(destination.parent_path()); !ok) return core::fail(ok.error());
  core::http::DownloadRequest dl;
  dl.destination = destination;
  dl.request.url = std::string(url);
  dl.request.headers = {{"User-Agent", "LumantoDesktop/1.0"}};
  dl.request.timeout = std::chrono::seconds(600);
  dl.request.redirects.max_redirects = 8;
  // Voice models are tens of megabytes; anything far larger is not a voice.
  dl.request.max_body_bytes = 512ull * 1024 * 1024;
  // The test above sees only the first address; this one also covers the redirects. An empty
  // optional lets the hop through and a text refuses it.
  dl.request.check_hop = [](std::string_view hop) -> std::optional<std::string> {
    if (hop.starts_with("https://")) return std::nullopt;
    return "Solo HTTPS para voces Piper.";
  };
  dl.request.cancelled = ctx.cancelled;
  auto got = core::http::download_to_file(dl);
  if (!got) {
    const auto& e = got.error();
    if (e.kind == core::http::ErrorKind::Cancelled) return core::fail(AppError::cancelled());
    if (e.kind == core::http::ErrorKind::Io) return core::fail(AppError::io(e.message));
    // Every refused hop here is one that left HTTPS (a redirect to http included).
    if (e.kind == core::http::ErrorKind::Refused) return core::fail(AppError::validation("Solo HTTPS para voces Piper."));
    // A status means the server did answer, so the message can name it, as in "HTTP 404 Not
    // Found". The remaining cases are a body that broke off and a request that got no answer.
    if (e.status != 0) {
      std::string_view phrase = core::http::http_reason_phrase(e.status);
      return core::fail(AppError::msg(fmt::format("Descarga de voz falló (HTTP {} {}).", e.status,
                                                  phrase.empty() ? "<unknown status code>" : phrase)));
    }
    if (e.in_body) return core::fail(AppError::msg("Lectura de voz: " + e.message));
    return core::fail(AppError::msg("No se pudo descargar la voz: " + e.message));
  }
  // A body of 1023 bytes is deleted and refused, one of 1024 is kept. This floor holds for the
  // configuration as well as for the model.
  if (got->bytes < kMinVoiceFileBytes) {
    std::error_code ec;
    fs::remove(destination, ec);
    return core::fail(AppError::msg("El archivo de voz descargado parece incompleto."));
  }
  return {};
}

// Resolves a voice to its model file by three routes in turn: a full path to an .onnx file, files
// already in the voices folder, and a catalogue row to download. Voices the user added by hand are
// found by the second route and need no row.
Result<fs::path> ensure_piper_voice(VoiceInstalls& installs, std::string_view voice_id, const core::ToolContext& ctx) {
  std::string id(trim(voice_id));
  if (id.empty() || id == "system") return core::fail(AppError::validation("La voz del sistema no usa un modelo Piper."));
  // A model named by its full path.
  if (core::is_absolute_path(id)) {
    std::error_code ec;
    // Links are resolved before the extension is tested, so it is the real file that must end in
    // .onnx. A path that fails here falls through and ends as an unknown voice.
    fs::path canonical = fs::canonical(id, ec);
    if (!ec && is_file(canonical) && core::lower_extension(canonical) == "onnx") return canonical;
  }
  // The id is tested first so that one with a slash is never joined to the folder.
  if (is_plain_voice_id(id) && piper_voice_files_present(id)) return piper_model_path(id);
  const PiperCatalogVoice* row = nullptr;
  for (const auto& r : piper_voice_catalog())
    if (r.id == id) row = &r;
  if (row == nullptr) return core::fail(AppError::validation("Voz desconocida: " + id + ". Elige una de la lista."));

  // Declared before the guard, so the mutex outlives the lock held on it.
  auto busy = installs.of(id);
  std::lock_guard guard(*busy);
  // Another job may have installed the voice while this one waited for the lock, and a second
  // download would be wasted.
  if (piper_voice_files_present(id)) return piper_model_path(id);
  auto model = piper_model_path(id);
  if (!model) return core::fail(model.error());
  auto config = piper_config_path(id);
  if (!config) return core::fail(config.error());
  fs::path model_part = with_part(*model), config_part = with_part(*config);
  // No half of a voice stays behind a failed install: a model alone can be
  // hundreds of megabytes.
  auto discard_parts = [&] {
    std::error_code ec;
    fs::remove(model_part, ec);
    fs::remove(config_part, ec);
  };
  std::string base = voice_hub_base();
  if (auto ok = download_voice_file(base + std::string(row->model_path), model_part, ctx); !ok) {
    discard_parts();
    return core::fail(ok.error());
  }
  if (auto ok = download_voice_file(base + std::string(row->config_path), config_part, ctx); !ok) {
    discard_parts();
    return core::fail(ok.error());
  }
  // Piper reads the configuration beside the model: a page served in its
  // place would install a voice that never speaks.
  bool config_ok = false;
  {
    // The inner block closes the file before it is renamed or removed. Json::accept only tests the
    // syntax, and answers false instead of throwing.
    std::ifstream in(config_part);
    config_ok = Json::accept(in);
  }
  if (!config_ok) {
    discard_parts();
    return core::fail(AppError::msg("La configuración de la voz descargada no es válida."));
  }
  std::error_code ec;
  // Nothing gets its final name until both downloads are complete and the configuration parses.
  // Between the two renames the voice still counts as absent, because piper_voice_files_present
  // wants both files.
  fs::rename(model_part, *model, ec);
  if (ec) {
    discard_parts();
    return core::fail(AppError::io(ec));
  }
  fs::rename(config_part, *config, ec);
  if (ec) {
    discard_parts();
    fs::remove(*model, ec);
    return core::fail(AppError::io(ec));
  }
  return *model;
}

// Lists the system voice, then the catalogue, then other models found in the folder. If the folder
// can't be read, the list built so far is returned instead of an error.
std::vector<TtsVoice> tts_voice_catalog() {
  std::vector<TtsVoice> out{system_voice()};
  for (const auto& row : piper_voice_catalog()) {
    TtsVoice v{std::string(row.id), std::string(row.label), std::string(row.language), std::string(row.quality),
               piper_voice_files_present(row.id), std::nullopt, "piper"};
    // The path is filled in only for an installed voice, so for the others the interface receives
    // null.
    if (v.installed)
      if (auto model = piper_model_path(row.id)) v.model_path = core::lossy_path_text(*model);
    out.push_back(std::move(v));
  }
  auto dir = piper_voices_dir();
  if (!dir) return out;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return out;
  // This form of increment reports a read error through ec, where ++ would throw.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    auto dot = name.rfind('.');
    // Only the last extension counts: "x.onnx.json" is skipped, and so is a file named just
    // ".onnx", whose dot is at position 0.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "onnx") continue;
    std::string stem = name.substr(0, dot);
    // The stem ends up in JSON, which must be valid UTF-8.
    if (stem.empty() || !core::is_valid_utf8(stem)) continue;
    bool known = false;
    // Installed catalogue voices are also files of this folder, and this keeps them from being
    // listed twice.
    for (const auto& v : out) known = known || v.id == stem;
    if (known || !is_file(fs::path(p.string() + ".json"))) continue;
    out.push_back({stem, "Personalizada · " + stem, "custom", "custom", true, core::lossy_path_text(p), "piper"});
  }
  return out;
}

// Installs the voice if needed and answers its catalogue entry. No context is passed on, so no
// cancel flag from a job reaches the download.
Result<TtsVoice> ensure_tts_voice(VoiceInstalls& installs, std::string_view voice_id) {
  std::string id(trim(voice_id));
  if (id.empty() || core::iequals_ascii(id, "system")) return system_voice();
  auto model = ensure_piper_voice(installs, id);
  if (!model) return core::fail(model.error());
  std::string model_text = core::lossy_path_text(*model);
  for (auto& v : tts_voice_catalog())
    if (v.id == id || (v.model_path && *v.model_path == model_text)) return v;
  return core::fail(AppError::msg("Voz instalada pero no listada."));
}

}  // namespace lumanto::music
