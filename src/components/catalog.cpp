/*
 * Gives the component records their outward form: enum values become fixed texts, records become
 * JSON, and the built-in list of outside programs is built in code. The JSON of a component
 * carries that of its running progress inside it, and both take their enum texts from the lookup
 * functions here. Nothing is kept between calls, so order doesn't matter. The texts and keys are
 * what readers of the JSON see, so changing one changes the format.
 */
#include "components/catalog.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lumanto::components {

using K = ComponentId::Kind;

// The enumerator's value is the index into the table, so the texts must stay in the order of
// DistributionMode: DetectSystemInstallation is 2 and gives "detect_system_installation". The
// index isn't checked, so a new mode needs its text at the same position.
std::string_view mode_text(DistributionMode m) {
  constexpr std::string_view texts[] = {"bundled", "download_managed", "detect_system_installation",
                                        "user_provided", "remote_service", "disabled"};
  return texts[static_cast<int>(m)];
}

// Indexed by value like mode_text: UpdateAvailable is 7 and gives "update_available". An
// enumerator inserted in the middle shifts every later text, so both lists must change together.
std::string_view status_text(ComponentStatus s) {
  constexpr std::string_view texts[] = {"not_installed", "checking",  "download_pending", "downloading",
                                        "verifying",     "installing", "installed",       "update_available",
                                        "repair_required", "unsupported", "license_restricted", "failed"};
  return texts[static_cast<int>(s)];
}

// The lower-case form, which the progress JSON carries as "phase"; phase_label has the form for
// display. Both tables follow the order of InstallPhase, so a new phase needs a text in each.
std::string_view phase_text(InstallPhase p) {
  constexpr std::string_view texts[] = {"checking", "downloading", "verifying", "extracting", "installing",
                                        "testing",  "completed",   "failed",    "cancelled"};
  return texts[static_cast<int>(p)];
}

std::string_view phase_label(InstallPhase p) {
  constexpr std::string_view texts[] = {"Checking", "Downloading", "Verifying", "Extracting", "Installing",
                                        "Testing",  "Completed",   "Failed",    "Cancelled"};
  return texts[static_cast<int>(p)];
}

// Builds a new list on each call, so a caller may change its copy freely. The entries are filled
// by position in the field order of ComponentCatalogEntry; several neighbouring fields are texts,
// so two swapped URLs would still compile. Sizes are estimates in bytes (22000000 is about 22 MB),
// and the closing flag is redistribution_restricted.
std::vector<ComponentCatalogEntry> builtin_component_catalog() {
  using M = DistributionMode;
  // PDFium is the one entry with an empty tool list: no tool is named as needing it.
  return {
      {ComponentId::of(K::Ghostscript), "Ghostscript", "Motor PDF para comprimir, convertir y renderizar páginas.",
       {"pdf-to-jpg", "pdf-to-pdfa", "protect-pdf", "edit-pdf", "ocr-pdf"}, M::DetectSystemInstallation, 50000000,
       "AGPL-3.0", "https://www.gnu.org/licenses/agpl-3.0.html", "https://www.ghostscript.com/",
       "https://www.ghostscript.com/releases/gsdnld.html", true},
      {ComponentId::of(K::Tesseract), "Tesseract OCR", "Reconoce texto dentro de imágenes y documentos escaneados.",
       {"ocr-pdf", "ocr-to-text", "edit-pdf"}, M::DownloadManaged, 22000000, "Apache-2.0",
       "https://www.apache.org/licenses/LICENSE-2.0", "https://github.com/tesseract-ocr/tesseract",
       "https://tesseract-ocr.github.io/tessdoc/Installation.html", false},
      {ComponentId::of(K::Libreoffice), "LibreOffice",
       "Convierte documentos Office (Word, Excel, PowerPoint) a PDF y viceversa.",
       {"word-to-pdf", "excel-to-pdf", "powerpoint-to-pdf", "pdf-to-word", "pdf-to-excel", "pdf-to-powerpoint",
        "html-to-pdf", "export-cv-pdf"},
       M::DetectSystemInstallation, 300000000, "MPL-2.0", "https://www.mozilla.org/en-US/MPL/2.0/",
       "https://www.libreoffice.org/", "https://www.libreoffice.org/download/download-libreoffice/", true},
      {ComponentId::of(K::Ffmpeg), "FFmpeg",
       "Procesamiento de audio, video e imágenes (MP3, HEIC, edición de video…).",
       {"download-youtube-mp3", "heic-to-jpg", "compress-video", "convert-video", "trim-video", "rotate-video",
        "extract-frames", "add-subtitles", "download-youtube-mp4", "download-instagram-mp4",
        "download-facebook-mp4"},
       M::DownloadManaged, 100000000, "LGPL", "https://ffmpeg.org/legal.html", "https://ffmpeg.org/",
       "https://ffmpeg.org/download.html", true},
      {ComponentId::of(K::YtDlp), "yt-dlp",
       "Descarga de medios desde sitios compatibles (YouTube, Instagram, Facebook…).",
       {"download-youtube-mp3", "download-youtube-mp4", "download-instagram-mp4", "download-facebook-mp4"},
       M::DownloadManaged, 20000000, "Unlicense", "https://unlicense.org/", "https://github.com/yt-dlp/yt-dlp",
       "https://github.com/yt-dlp/yt-dlp/releases", false},
      {ComponentId::of(K::Piper), "Piper TTS",
       "Voz local de mayor calidad; Lumanto lo descarga y prepara automáticamente.", {"text-to-speech"},
       M::DownloadManaged, 30000000, "MIT", "https://opensource.org/licenses/MIT", "https://github.com/rhasspy/piper",
       "https://github.com/rhasspy/piper/releases", false},
      {ComponentId::of(K::Pdfium), "PDFium", "Motor de renderizado PDF nativo (preparado para uso futuro).", {},
       M::DownloadManaged, 4000000, "BSD-3-Clause", "https://opensource.org/licenses/BSD-3-Clause",
       "https://github.com/bblanchon/pdfium-binaries", "https://github.com/bblanchon/pdfium-binaries/releases",
       false},
  };
}

// Absent, infinite and NaN values all become null, since JSON has no number for them.
Json float_json(std::optional<float> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  char buf[64];
  // Without a format or precision, to_chars writes the shortest text that gives the same float
  // back, and 64 bytes are ample for it. It adds no terminator, which strtod needs. Widening 0.1f
  // directly would give 0.10000000149011612; going through the text "0.1" gives the double 0.1.
  auto r = std::to_chars(buf, buf + sizeof buf, *v);
  *r.ptr = '\0';
  // The shortest text that reads back as this float, held as the double it
  // names, so that the writer prints that same text.
  return std::strtod(buf, nullptr);
}


Json to_json(const ComponentProgress& p) {
  Json j = Json::object();
  j["component_id"] = p.component_id;
  j["job_id"] = p.job_id;
  j["phase"] = phase_text(p.phase);
  j["downloaded_bytes"] = p.downloaded_bytes;
  // The key is set even when the total isn't known, so a reader can rely on it being there.
  j["total_bytes"] = or_null(p.total_bytes);
  j["percentage"] = float_json(p.percentage);
  j["message"] = p.message;
  return j;
}

Json to_json(const ComponentInfo& c) {
  Json j = Json::object();
  j["id"] = c.id;
  j["display_name"] = c.display_name;
  j["description"] = c.description;
  // No tools gives an explicit empty array, so the key holds a list in either case.
  j["required_by"] = c.required_by.empty() ? Json::array() : Json(c.required_by);
  j["distribution_mode"] = mode_text(c.distribution_mode);
  j["status"] = status_text(c.status);
  j["version"] = or_null(c.version);
  j["estimated_size_bytes"] = or_null(c.estimated_size_bytes);
  j["license_name"] = or_null(c.license_name);
  j["license_url"] = or_null(c.license_url);
  j["homepage_url"] = or_null(c.homepage_url);
  j["official_install_url"] = or_null(c.official_install_url);
  j["can_install"] = c.can_install;
  j["can_update"] = c.can_update;
  j["can_repair"] = c.can_repair;
  j["can_uninstall"] = c.can_uninstall;
  j["installable"] = c.installable;
  j["health"] = health_text(c.health);
  j["source"] = c.source ? Json(source_text(*c.source)) : Json(nullptr);
  j["executable_path"] = or_null(c.executable_path);
  // The one key that may be missing; the others are set on every call, whatever their value.
  if (c.user_path) j["user_path"] = *c.user_path;
  j["active_job_id"] = or_null(c.active_job_id);
  // Nested as a whole object, or null when the component carries no progress.
  j["progress"] = c.progress ? to_json(*c.progress) : Json(nullptr);
  return j;
}

}  // namespace lumanto::components
