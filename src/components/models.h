#pragma once
// Component identifiers, the installed-component row, where a resolved
// executable comes from, and the component manager's own error type.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.h"

namespace lumanto::components {

struct ComponentId {
  enum class Kind { Ghostscript, Tesseract, TesseractLang, Libreoffice, Ffmpeg, YtDlp, Piper, PiperVoice, Pdfium };
  Kind kind = Kind::Ghostscript;
  // The language of TesseractLang, the voice of PiperVoice; empty otherwise.
  std::string param;

  static ComponentId of(Kind k, std::string p = {}) { return {k, std::move(p)}; }
  bool operator==(const ComponentId&) const = default;
};

std::string component_key(const ComponentId& id);
// Exact, case-sensitive, untrimmed; "ytdlp" is accepted for yt-dlp.
std::optional<ComponentId> parse_component_id(std::string_view text);

enum class ComponentSource { Managed, UserProvided, System };
enum class ComponentHealth { Unknown, Healthy, Unhealthy, Missing };

std::string_view source_text(ComponentSource s);
std::string_view health_text(ComponentHealth h);
ComponentSource parse_source(std::string_view text);
ComponentHealth parse_health(std::string_view text);

// One active row of components_installed.
struct InstalledComponent {
  std::string component_id;
  std::string version;
  std::filesystem::path installation_path;
  std::optional<std::filesystem::path> executable_path;
  std::int64_t installed_at = 0;
  std::optional<std::int64_t> last_verified_at;
  std::string sha256;
  ComponentSource source = ComponentSource::Managed;
  ComponentHealth health = ComponentHealth::Unknown;
};

struct ResolvedComponent {
  std::string component_id;
  std::filesystem::path executable_path;
  std::optional<std::string> version;
  ComponentSource source = ComponentSource::Managed;
  ComponentHealth health = ComponentHealth::Unknown;
};

class ComponentError {
 public:
  enum class Kind { Message, Validation, NotInstallable, Cancelled, Io };

  static ComponentError msg(std::string_view t) { return {Kind::Message, std::string(t)}; }
  static ComponentError validation(std::string_view t) { return {Kind::Validation, std::string(t)}; }
  static ComponentError not_installable(std::string_view t) { return {Kind::NotInstallable, std::string(t)}; }
  static ComponentError cancelled() { return {Kind::Cancelled, {}}; }
  static ComponentError io(std::string_view t) { return {Kind::Io, std::string(t)}; }
  static ComponentError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  // Io stays Io, Validation and Cancelled keep their kind, the rest becomes
  // Message with the display text.
  static ComponentError from(const core::AppError& e);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string display() const;
  // The form a command replies with.
  core::AppError to_app_error() const;

 private:
  ComponentError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

template <class T>
using CResult = std::expected<T, ComponentError>;

inline std::unexpected<ComponentError> cfail(ComponentError e) { return std::unexpected<ComponentError>(std::move(e)); }


// An existing file (links followed; a folder does not count).
bool is_existing_file(const std::filesystem::path& p);

}  // namespace lumanto::components
