/*
 * Downloads one package over HTTPS into its part file and turns each way the transfer can end into
 * a component error. The HTTP client calls back for every redirect check, cancel poll and progress
 * report; the callbacks share a few local flags by reference. Once the transfer returns, those
 * flags are read before the client's own error kind, because they know why it was stopped.
 */
#include "components/downloader.h"

#include <cctype>
#include <mutex>

#include "core/http_client.h"

namespace lumanto::components {

namespace http = core::http;
using Clock = std::chrono::steady_clock;

CResult<DownloadedPackage> download_component_package(const DownloadSpec& spec) {
  if (!spec.url.starts_with("https://"))
    return cfail(ComponentError::validation("Solo se permiten descargas HTTPS"));

  // What the callbacks learn, read after the transfer to name its end.
  bool declared_too_large = false;
  bool idle_expired = false;
  bool body_started = false;
  auto last_activity = Clock::now();

  http::DownloadRequest dl;
  dl.destination = spec.part_path;
  dl.sha256 = true;
  dl.request.url = spec.url;
  dl.request.max_body_bytes = spec.max_bytes;
  dl.request.redirects.max_redirects = kMaxRedirects;
  dl.request.scheme_policy = http::SchemePolicy::HttpsOrLoopback;
  // Every hop is https, checked before any of its bytes are fetched.
  dl.request.check_hop = [](std::string_view url) -> std::optional<std::string> {
    std::string scheme(url.substr(0, 8));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "https://") return std::string("refusing plain HTTP: insecure redirect");
    return std::nullopt;
  };
  // Three different reasons stop the transfer through this one answer. The job's own cancel flag
  // leaves no mark, while the other two set a local flag that names them afterwards.
  dl.request.cancelled = [&] {
    if (spec.cancel != nullptr && spec.cancel->load()) return true;
    if (declared_too_large) return true;
    // Counted from the last progress report, not from the start, so a slow download that keeps
    // moving isn't ended by it.
    if (Clock::now() - last_activity > spec.idle_timeout) {
      idle_expired = true;
      return true;
    }
    return false;
  };
  dl.on_progress = [&](const http::DownloadProgress& p) {
    body_started = true;
    last_activity = Clock::now();
    // A declared total wins over fallback_size, and whichever applies is held to the cap. With the
    // default cap of 524288000, a total of 600000000 sets the flag, skips on_chunk and stops the
    // transfer at the next cancel poll.
    std::uint64_t expected = p.total ? *p.total : spec.fallback_size;
    if (expected > spec.max_bytes) {
      declared_too_large = true;
      return;
    }
    if (spec.on_chunk) spec.on_chunk(p.downloaded, expected);
  };

  auto r = http::download_to_file(dl);
  if (!r) {
    const auto& e = r.error();
    using EK = http::ErrorKind;
    // Must come before the switch: a stop caused by these flags would otherwise be reported as the
    // user's cancellation.
    if (declared_too_large) return cfail(ComponentError::validation("Archivo demasiado grande"));
    if (idle_expired) {
      std::string text = "tiempo de espera agotado";
      return cfail(body_started ? ComponentError::msg("Lectura: " + text) : ComponentError::msg("Descarga falló: " + text));
    }
    switch (e.kind) {
      case EK::Cancelled: return cfail(ComponentError::cancelled());
      case EK::TooLarge: return cfail(ComponentError::validation("Límite de descarga excedido"));
      case EK::TooManyRedirects: return cfail(ComponentError::msg("Descarga falló: too many redirects"));
      case EK::Refused:
        // The first prefix matches the text check_hop returns, so the two must change together.
        if (e.message.starts_with("refusing plain HTTP") || e.message.starts_with("unsupported URL scheme"))
          return cfail(ComponentError::msg("Descarga falló: insecure redirect"));
        return cfail(ComponentError::msg("Descarga falló: " + e.message));
      case EK::Io: return cfail(ComponentError::io(e.message));
      case EK::Timeout:
      case EK::Transport: {
        // The answer's status was outside 2xx.
        if (e.status != 0) {
          std::string text = "HTTP " + std::to_string(e.status);
          if (auto reason = http::http_reason_phrase(e.status); !reason.empty()) text += " " + std::string(reason);
          return cfail(ComponentError::msg(text));
        }
        return cfail(body_started ? ComponentError::msg("Lectura: " + e.message)
                                  : ComponentError::msg("Descarga falló: " + e.message));
      }
    }
    return cfail(ComponentError::msg("Descarga falló: " + e.message));
  }
  // A missing digest becomes empty text, which verify_component_digest can't accept, as it refuses
  // an empty expected value.
  return DownloadedPackage{r->bytes, r->sha256.value_or("")};
}

}  // namespace lumanto::components
