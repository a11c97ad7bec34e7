#include "components/downloader.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "core/http_client.h"

namespace lumanto::components {

namespace http = core::http;
using Clock = std::chrono::steady_clock;

std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

CResult<std::uint64_t> download_component_package(const DownloadSpec& spec) {
  if (!spec.url.starts_with("https://"))
    return cfail(ComponentError::validation("Solo se permiten descargas HTTPS"));

  // What the callbacks learn, read after the transfer to name its end.
  bool declared_too_large = false;
  bool idle_expired = false;
  bool body_started = false;
  auto last_activity = Clock::now();

  http::DownloadRequest dl;
  dl.destination = spec.part_path;
  dl.request.url = spec.url;
  dl.request.max_body_bytes = spec.max_bytes;
  dl.request.redirects.max_redirects = kMaxRedirects;
  dl.request.scheme_policy = http::SchemePolicy::HttpsOrLoopback;
  dl.request.cancelled = [&] {
    if (spec.cancel != nullptr && spec.cancel->load()) return true;
    if (declared_too_large) return true;
    if (Clock::now() - last_activity > spec.idle_timeout) {
      idle_expired = true;
      return true;
    }
    return false;
  };
  dl.on_progress = [&](const http::DownloadProgress& p) {
    body_started = true;
    last_activity = Clock::now();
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
        if (e.message.starts_with("refusing plain HTTP") || e.message.starts_with("unsupported URL scheme"))
          return cfail(ComponentError::msg("Descarga falló: insecure redirect"));
        return cfail(ComponentError::msg("Descarga falló: " + e.message));
      case EK::Io: return cfail(ComponentError::io(e.message));
      case EK::Timeout:
      case EK::Transport: {
        // A status outside 2xx comes back as "HTTP <status>".
        if (e.message.starts_with("HTTP ")) {
          long status = std::strtol(e.message.c_str() + 5, nullptr, 10);
          std::string text = "HTTP " + std::to_string(status);
          if (auto reason = http_reason_phrase(status); !reason.empty()) text += " " + std::string(reason);
          return cfail(ComponentError::msg(text));
        }
        return cfail(body_started ? ComponentError::msg("Lectura: " + e.message)
                                  : ComponentError::msg("Descarga falló: " + e.message));
      }
    }
    return cfail(ComponentError::msg("Descarga falló: " + e.message));
  }
  // Plain http is refused on every hop except the loopback host; a chain that
  // ended there is refused here, and its bytes are dropped.
  std::string scheme = r->final_url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https://") {
    std::error_code ec;
    std::filesystem::remove(spec.part_path, ec);
    return cfail(ComponentError::msg("Descarga falló: insecure redirect"));
  }
  return r->bytes;
}

}  // namespace lumanto::components
