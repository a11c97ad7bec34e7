// Which site an address belongs to, its canonical form, the arguments every
// yt-dlp run carries and what yt-dlp's errors mean for the user.
#include <algorithm>
#include <array>

#include "components/components.h"
#include "core/text.h"
#include "core/url.h"
#include "downloads/providers/yt_dlp.h"
#include "downloads/registry.h"

namespace lumanto::downloads {

namespace {

constexpr std::array<std::string_view, 2> kYoutubeDomains{"youtube.com", "youtu.be"};
constexpr std::string_view kYoutubeShortHost = "youtu.be";
constexpr std::string_view kYoutubeWatchHost = "www.youtube.com";
constexpr std::array<std::string_view, 2> kInstagramDomains{"instagram.com", "instagr.am"};
constexpr std::array<std::string_view, 3> kFacebookDomains{"facebook.com", "fb.watch", "fb.com"};
constexpr std::string_view kFacebookWatchHost = "www.facebook.com";

constexpr std::string_view kGenericFailure = "No se pudo completar la descarga.";

// The address's host as a browser reads it (a domain in lower-case ASCII) is
// one of the domains or below one.
template <std::size_t N>
bool host_in(std::string_view address, const std::array<std::string_view, N>& domains) {
  auto url = core::parse_url(core::trim(address));
  if (!url) return false;
  std::string_view host = url->host();
  for (auto d : domains)
    if (host == d || (host.size() > d.size() && host.ends_with(d) && host[host.size() - d.size() - 1] == '.'))
      return true;
  return false;
}

std::string_view cut_before_any(std::string_view s, std::string_view stops) {
  return s.substr(0, s.find_first_of(stops));
}

// The text between the first marker and the next one (or the end), cut.
std::optional<std::string> between_markers(std::string_view t, std::string_view marker, std::string_view stops) {
  auto at = t.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = t.substr(at + marker.size());
  rest = rest.substr(0, rest.find(marker));
  std::string c(core::trim(cut_before_any(rest, stops)));
  if (c.empty()) return std::nullopt;
  return c;
}

std::optional<std::string> after_key(std::string_view t, std::string_view key, std::string_view stops) {
  auto at = t.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string c(core::trim(cut_before_any(t.substr(at + key.size()), stops)));
  if (c.empty()) return std::nullopt;
  return c;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_instagram_url(std::string_view address) { return host_in(address, kInstagramDomains); }
bool is_facebook_url(std::string_view address) { return host_in(address, kFacebookDomains); }
bool is_youtube_url(std::string_view address) { return host_in(address, kYoutubeDomains); }

std::string normalize_media_url(std::string_view address) {
  std::string_view t = core::trim(address);
  if (is_youtube_url(t)) {
    std::optional<std::string> id = between_markers(t, std::string(kYoutubeShortHost) + "/", "?&/");
    if (!id) id = after_key(t, "v=", "&#/?");
    if (!id) id = after_key(t, "vi=", "&#/?");
    for (auto marker : {"/shorts/", "/embed/", "/live/"})
      if (!id) id = between_markers(t, marker, "?&/");
    if (id) return "https://" + std::string(kYoutubeWatchHost) + "/watch?v=" + *id;
  }
  if (is_instagram_url(t)) {
    std::string_view head = core::trim(t.substr(0, t.find_first_of("?#")));
    while (!head.empty() && head.back() == '/') head.remove_suffix(1);
    if (!head.empty()) return std::string(head) + "/";
  }
  if (is_facebook_url(t)) {
    for (auto key : {"v=", "video_id=", "story_fbid="})
      if (auto c = after_key(t, key, "&#/?"); c && all_digits(*c))
        return "https://" + std::string(kFacebookWatchHost) + "/watch/?v=" + *c;
    for (auto marker : {"/videos/", "/reel/", "/reels/"})
      if (auto c = between_markers(t, marker, "?&/#"); c && all_digits(*c))
        return "https://" + std::string(kFacebookWatchHost) + "/watch/?v=" + *c;
    return std::string(core::trim(t.substr(0, t.find('#'))));
  }
  return std::string(t);
}

void yt_dlp_common_args(std::vector<std::string>& args, std::string_view address,
                        const std::optional<MediaCookieSource>& cookies, const YtDlpFeatures& features) {
  args.emplace_back("--extractor-args");
  args.emplace_back("youtube:player_client=android,tv,web");
  if (features.impersonate && (is_instagram_url(address) || is_facebook_url(address))) {
    args.emplace_back("--impersonate");
    args.emplace_back("chrome:windows-10");
  }
  if (!cookies) return;
  if (auto* b = std::get_if<CookieBrowser>(&*cookies)) {
    args.emplace_back("--cookies-from-browser");
    args.push_back(b->name);
  } else if (auto* f = std::get_if<CookieFile>(&*cookies)) {
    args.emplace_back("--cookies");
    args.push_back(core::to_utf8_lossy(f->path.string()));
  }
}

std::optional<std::string> first_error_line(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("ERROR") != std::string_view::npos || line.find("Error") != std::string_view::npos)
      return std::string(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

DownloadErrorCode classify_yt_dlp_error(const std::optional<std::string>& stderr_text) {
  const std::string raw = stderr_text.value_or("");
  const std::string l = core::ascii_lower(raw);
  auto has = [&](std::string_view p) { return l.find(p) != std::string::npos; };
  auto any = [&](std::initializer_list<std::string_view> ps) {
    return std::any_of(ps.begin(), ps.end(), [&](std::string_view p) { return has(p); });
  };
  using E = DownloadErrorCode;
  if (any({"sign in to confirm", "not a bot"}))
    return E::free("YouTube bloqueó la descarga. Espera un momento e inténtalo de nuevo.");
  if (has("[instagram]") && has("no video formats found"))
    return E::free("Este post de Instagram no tiene video (solo fotos), o el video no está disponible.");
  if (any({"isn't available to everyone", "can't be seen by certain audiences", "unavailable for certain audiences",
           "may be inappropriate"}))
    return E::free(
        "Instagram restringe este contenido (edad/audiencia). Inicia sesión en Firefox con una cuenta que pueda "
        "verlo, pulsa «Usar sesión de Firefox», o elige un cookies.txt exportado.");
  if (has("[instagram]") &&
      any({"cookie", "login", "empty media", "not granting", "rate-limit", "please log in", "login required"}))
    return E::free(
        "Instagram pide sesión. Inicia sesión en Firefox, pulsa «Usar sesión de Firefox», o elige un cookies.txt "
        "(extensión «Get cookies.txt LOCALLY»).");
  if (has("[facebook]") && any({"cookie", "login", "cannot parse data", "please log in"}))
    return E::free(
        "Facebook pide sesión. Inicia sesión en Firefox y usa «Usar sesión de Firefox», o elige un cookies.txt.");
  if (has("could not copy") && has("cookie"))
    return E::free(
        "No se pudieron leer las cookies de Chrome/Edge (navegador abierto o cifrado). Usa Firefox o un archivo "
        "cookies.txt.");
  if (any({"video unavailable", "private video", "has been removed"})) return E::free("Este video no está disponible.");
  if (any({"http error 429", "too many requests"}))
    return E::free("Se limitaron las descargas. Espera unos segundos y vuelve a intentar.");
  if (any({"ffmpeg is not installed", "ffmpeg not found"})) return E::Code::FfmpegFailed;
  if (any({"no space left on device", "[errno 28]", "disk quota exceeded", "[errno 122]"})) return E::Code::DiskFull;
  if (any({"unable to download", "error:"})) {
    std::string line = first_error_line(raw).value_or(std::string(kGenericFailure));
    std::string_view m = core::trim(line);
    while (m.starts_with("ERROR:")) m.remove_prefix(6);
    while (m.starts_with("WARNING:")) m.remove_prefix(8);
    m = core::trim(m);
    if (m.size() <= 180) return E::free(std::string(m));
    return E::free(std::string(kGenericFailure));
  }
  return E::free(std::string(kGenericFailure));
}

core::ProcessOptions yt_dlp_command(const std::filesystem::path& ytdlp) {
  auto options = components::external_tool_command(ytdlp);
  options.args.emplace_back("--ignore-config");
  options.env["PYTHONUTF8"] = "1";
  return options;
}

}  // namespace lumanto::downloads
