/*
 * Fetches an image over https and returns it as a data: URL that carries the bytes themselves. The
 * request is the web tools' common one, made stricter for images, and the type in the result comes
 * from the first bytes of the body. Failures are given as one kind of message, made by refused.
 */
#include "webtools/public_image.h"

#include <fmt/format.h>

#include "core/base64.h"
#include "core/url.h"

namespace lumanto::webtools {

namespace http = core::http;

namespace {

core::AppError refused(std::string_view why) {
  return core::AppError::msg(fmt::format("No se pudo cargar la imagen: {}", why));
}

}  // namespace

// Compares the signatures of the formats one by one; input too short for a signature simply
// doesn't match it.
std::string_view sniff_image_type(std::string_view b) {
  using namespace std::string_view_literals;
  if (b.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (b.starts_with("\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (b.starts_with("GIF87a"sv) || b.starts_with("GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 hold the RIFF length, which varies, so only the parts around it are compared.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
  // An ISO media file whose major brand is AVIF.
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp" && (b.substr(8, 4) == "avif" || b.substr(8, 4) == "avis"))
    return "image/avif";
  return {};
}

core::Result<std::string> fetch_public_image(const FetchSettings& settings, std::string_view address) {
  auto parsed = core::parse_url(address);
  if (!parsed || parsed->scheme() != "https") return core::fail(refused("solo se cargan imágenes https"));
  WebRequest web = web_request(settings, parsed->href(), /*keep_public=*/true);
  http::Request& request = web.request;
  request.headers.push_back({"Accept", "image/avif,image/webp,image/png,image/jpeg,image/gif"});
  // Replaces the page limit that web_request took from the settings.
  request.max_body_bytes = kMaxPublicImageBytes;
  request.skip_error_bodies = true;
  request.scheme_policy = http::SchemePolicy::HttpOrHttps;
  // Every hop is https, as the first.
  request.check_hop = [](std::string_view url) -> std::optional<std::string> {
    auto hop = core::parse_url(url);
    if (!hop || hop->scheme() != "https") return "solo se cargan imágenes https";
    return std::nullopt;
  };
  auto response = http::send(request);
  if (!response) {
    if (response.error().kind == http::ErrorKind::TooLarge) return core::fail(refused("supera el límite de 2 MB"));
    return core::fail(refused(response.error().message));
  }
  // Stricter than fetch_page: anything outside 200 to 299 is an error.
  if (response->status < 200 || response->status >= 300)
    return core::fail(refused(fmt::format("HTTP {}", response->status)));
  // The type is the bytes', never the server's word: an SVG or a page is no thumbnail.
  const std::string_view type = sniff_image_type(response->body);
  if (type.empty()) return core::fail(refused("no es una imagen JPEG, PNG, GIF, WebP ni AVIF"));
  return fmt::format("data:{};base64,{}", type, core::base64_encode(response->body));
}

}  // namespace lumanto::webtools
