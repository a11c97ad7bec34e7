/*
 * Fetches a web page for the web tools and reports failures as messages to show the user.
 * web_request builds the GET with its limits, its redirect rule and a guard that judges the
 * addresses to connect to; fetch_page adds its own headers, sends it and turns the body into
 * UTF-8. The guard keeps a small state for the whole redirect chain, and the caller reads the
 * outcome through reached_public once the send is over. is_public_page_address applies the same
 * address test without sending a request.
 */
#include "webtools/fetch.h"

#include <fmt/format.h>

#include <memory>

#include "core/text.h"
#include "core/url.h"
#include "webtools/destination.h"
#include "webtools/page_encoding.h"

namespace lumanto::webtools {

namespace http = core::http;

std::string bot_user_agent(std::string_view site) { return fmt::format("LumantoBot/1.0 (+{}; SEO tools)", site); }

WebRequest web_request(const FetchSettings& settings, std::string href, bool keep_public) {
  struct Chain {
    bool keep_public;
    std::shared_ptr<bool> reached_public = std::make_shared<bool>(false);
  };
  // Held by a shared pointer because the guard is a stored callable: copies of it must go on
  // changing the same chain state.
  auto chain = std::make_shared<Chain>(Chain{keep_public});

  WebRequest web;
  // The flag is shared with the guard, so its value means something only after the request has
  // been sent.
  web.reached_public = chain->reached_public;
  http::Request& request = web.request;
  request.method = "GET";
  request.url = std::move(href);
  request.headers = {{"User-Agent", bot_user_agent(settings.bot_site)}};
  request.timeout = settings.response_timeout;
  request.body_timeout = settings.body_timeout;
  request.max_body_bytes = settings.max_body_bytes;
  request.redirects.max_redirects = settings.max_redirects;
  request.redirect_target = [](std::string_view url, std::string_view location) -> std::optional<std::string> {
    auto base = core::parse_url(url);
    if (!base) return std::nullopt;
    auto next = core::parse_url(location, *base);
    if (!next) return std::nullopt;
    return next->href();
  };
  http::DestinationGuard guard;
  guard.resolve = settings.resolve;
  // Copied into the guard, which then doesn't depend on `settings` outliving the request.
  const auto ports = settings.public_loopback_ports;
  guard.allow = [chain, ports](const http::IpAddress& a, std::uint16_t port) -> std::optional<std::string> {
    const bool is_public = is_public_address(a, port, ports);
    if (!is_public && chain->keep_public) return "destino no permitido (red local o privada)";
    if (is_public) chain->keep_public = *chain->reached_public = true;
    return std::nullopt;
  };
  request.destination = std::move(guard);
  return web;
}

core::Result<FetchedPage> fetch_page(const FetchSettings& settings, std::string_view address, bool keep_public) {
  auto access_error = [](std::string_view why) {
    return core::fail(core::AppError::msg(fmt::format("No se pudo acceder a la URL: {}", why)));
  };
  // The request goes to the address as the standard reads it (tabs and
  // newlines dropped, backslashes as slashes, the host in ASCII).
  auto parsed = core::parse_url(address);
  if (!parsed) return access_error(fmt::format("URL rejected: {}", address));
  // Checked before the request is built, so that another scheme gets a message of its own.
  if (parsed->scheme() != "http" && parsed->scheme() != "https")
    return access_error(fmt::format("unsupported URL scheme: {}", parsed->scheme()));

  WebRequest web = web_request(settings, parsed->href(), keep_public);
  http::Request& request = web.request;
  request.headers.push_back({"Accept", "text/html,application/xhtml+xml"});
  request.skip_error_bodies = true;
  request.scheme_policy = http::SchemePolicy::HttpOrHttps;

  auto response = http::send(request);
  if (!response) {
    const http::Error& e = response.error();
    // The text states the default max_body_bytes (2 * 1024 * 1024 = 2097152) as a literal, so the
    // two go together.
    if (e.kind == http::ErrorKind::TooLarge) return core::fail(core::AppError::msg("La página supera el límite de 2 MB."));
    if (e.in_body) return core::fail(core::AppError::msg(fmt::format("Error leyendo respuesta: {}", e.message)));
    return access_error(e.message);
  }
  if (response->status >= 400)
    return core::fail(core::AppError::msg(fmt::format("La URL respondió con error HTTP {}.", response->status)));
  FetchedPage page;
  page.final_url = response->final_url;
  const auto content_type = response->header("Content-Type");
  // Without a Content-Type, decode_page has only the page's bytes to judge the encoding by.
  page.html = decode_page(response->body, content_type ? std::optional<std::string_view>(*content_type) : std::nullopt);
  page.status = static_cast<std::uint16_t>(response->status);
  page.reached_public = *web.reached_public;
  return page;
}

bool is_public_page_address(const FetchSettings& settings, std::string_view address) {
  auto parsed = core::parse_url(core::trim(address));
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return false;
  std::string host(parsed->host());
  // An IPv6 host comes in brackets, which the numeric parser is not given: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  const std::uint16_t default_port = parsed->scheme() == "https" ? 443 : 80;
  // The port counts in the verdict, since loopback is public on the ports listed in the settings.
  const std::uint16_t port = parsed->port_number().value_or(default_port);
  std::vector<http::IpAddress> addresses;
  if (auto numeric = http::IpAddress::parse(host))
    addresses.push_back(*numeric);
  else
    addresses = settings.resolve ? settings.resolve(host) : http::resolve_host(host);
  // Without this check a host with no addresses would pass the loop below and be called public.
  if (addresses.empty()) return false;
  for (const auto& a : addresses)
    if (!is_public_address(a, port, settings.public_loopback_ports)) return false;
  return true;
}

}  // namespace lumanto::webtools
