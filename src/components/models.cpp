/*
 * Converts component identifiers, sources and health states to and from text, and carries errors
 * between core's type and the component manager's own. The text functions work in pairs, so a
 * spelling changed in one direction must be changed in the other. Unrecognised text yields nothing
 * for an id but a default value for a source or a health state.
 */
#include "components/models.h"

#include "core/text.h"

namespace lumanto::components {

namespace fs = std::filesystem;
using K = ComponentId::Kind;

// Gives the one canonical spelling: "ytdlp" parses to YtDlp and comes back as "yt-dlp". The switch
// has no default, so compiler warnings can point out a kind added without a key.
std::string component_key(const ComponentId& id) {
  switch (id.kind) {
    case K::Ghostscript: return "ghostscript";
    case K::Tesseract: return "tesseract";
    case K::TesseractLang: return "tesseract-lang-" + id.param;
    case K::Libreoffice: return "libreoffice";
    case K::Ffmpeg: return "ffmpeg";
    case K::YtDlp: return "yt-dlp";
    case K::Piper: return "piper";
    case K::PiperVoice: return "piper-voice-" + id.param;
    case K::Pdfium: return "pdfium";
  }
  return {};
}

std::optional<ComponentId> parse_component_id(std::string_view t) {
  if (t == "ghostscript") return ComponentId::of(K::Ghostscript);
  if (t == "tesseract") return ComponentId::of(K::Tesseract);
  if (t == "libreoffice") return ComponentId::of(K::Libreoffice);
  if (t == "ffmpeg") return ComponentId::of(K::Ffmpeg);
  if (t == "yt-dlp" || t == "ytdlp") return ComponentId::of(K::YtDlp);
  if (t == "piper") return ComponentId::of(K::Piper);
  if (t == "pdfium") return ComponentId::of(K::Pdfium);
  // The rest after the prefix is kept as it stands, so "tesseract-lang-spa" gives the param "spa",
  // and a bare prefix gives an empty param.
  constexpr std::string_view lang = "tesseract-lang-", voice = "piper-voice-";
  if (t.starts_with(lang)) return ComponentId::of(K::TesseractLang, std::string(t.substr(lang.size())));
  if (t.starts_with(voice)) return ComponentId::of(K::PiperVoice, std::string(t.substr(voice.size())));
  return std::nullopt;
}

std::string_view source_text(ComponentSource s) {
  switch (s) {
    case ComponentSource::Managed: return "managed";
    case ComponentSource::UserProvided: return "user_provided";
    case ComponentSource::System: return "system";
  }
  return "managed";
}

std::string_view health_text(ComponentHealth h) {
  switch (h) {
    case ComponentHealth::Unknown: return "unknown";
    case ComponentHealth::Healthy: return "healthy";
    case ComponentHealth::Unhealthy: return "unhealthy";
    case ComponentHealth::Missing: return "missing";
  }
  return "unknown";
}

// Text other than the two spellings tested, the empty string included, reads as Managed.
ComponentSource parse_source(std::string_view t) {
  if (t == "user_provided") return ComponentSource::UserProvided;
  if (t == "system") return ComponentSource::System;
  return ComponentSource::Managed;
}

ComponentHealth parse_health(std::string_view t) {
  if (t == "healthy") return ComponentHealth::Healthy;
  if (t == "unhealthy") return ComponentHealth::Unhealthy;
  if (t == "missing") return ComponentHealth::Missing;
  return ComponentHealth::Unknown;
}

ComponentError ComponentError::from(const core::AppError& e) {
  using AK = core::AppError::Kind;
  switch (e.kind()) {
    case AK::Io: return io(e.text());
    case AK::Validation: return validation(e.text());
    case AK::Cancelled: return cancelled();
    // Kinds without a counterpart here keep their meaning only in the wording, hence display()
    // instead of text().
    default: return msg(e.display());
  }
}

std::string ComponentError::display() const {
  switch (kind_) {
    case Kind::Message: return text_;
    case Kind::Validation: return "Validación: " + text_;
    case Kind::NotInstallable: return "Componente no instalable automáticamente: " + text_;
    case Kind::Cancelled: return "Cancelado";
    case Kind::Io: return "I/O: " + text_;
  }
  return text_;
}

// The Validation and NotInstallable prefixes of display() are dropped here, and both become a
// validation error. Io turns into a plain message, so "I/O: " is put in front to keep the cause
// visible.
core::AppError ComponentError::to_app_error() const {
  switch (kind_) {
    case Kind::Validation:
    case Kind::NotInstallable: return core::AppError::validation(text_);
    case Kind::Cancelled: return core::AppError::cancelled();
    case Kind::Message: return core::AppError::msg(text_);
    case Kind::Io: return core::AppError::msg("I/O: " + text_);
  }
  return core::AppError::msg(text_);
}



// The error_code overload keeps a failed lookup from throwing; a path that cannot be examined
// counts as no file.
bool is_existing_file(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

}  // namespace lumanto::components
