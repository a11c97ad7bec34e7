#pragma once
// One web page fetched for the web tools: a GET under fixed limits with a bot
// User-Agent, redirects followed by our own loop, every hop's address resolved
// and checked by the program itself before anything connects.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/http_client.h"

namespace lumanto::webtools {

struct FetchSettings {
  // The public web site named in the User-Agent.
  std::string bot_site;
  // Loopback on these ports counts as public (tests only).
  std::vector<std::uint16_t> public_loopback_ports;
  // Host name lookups; empty: the system resolver.
  std::function<std::vector<core::http::IpAddress>(const std::string& host)> resolve;
  std::chrono::milliseconds response_timeout{20000};
  std::chrono::milliseconds body_timeout{20000};
  int max_redirects = 8;
  std::size_t max_body_bytes = 2097152;
};

struct FetchedPage {
  // The serialised address that answered, after redirects.
  std::string final_url;
  // The body as UTF-8, read in the page's own encoding (decode_page).
  std::string html;
  std::uint16_t status = 0;
  // Some hop of the fetch was on the public network: what the page leads to
  // must stay there.
  bool reached_public = false;
};

// The refusal of a destination off the public network.
inline constexpr std::string_view kDestinationRefused =
    "No se pudo acceder a la URL: destino no permitido (red local o privada)";

// `keep_public`: every hop must be on the public network (a page found from a
// public one). Otherwise the first hop may be anywhere, as the user typed it,
// and once a hop is public the rest of the chain must stay public.
core::Result<FetchedPage> fetch_page(const FetchSettings& settings, std::string_view address,
                                     bool keep_public = false);

std::string bot_user_agent(std::string_view site);

// A GET of the web tools as fetch_page sends it: the bot's User-Agent, the
// settings' limits, redirects joined by the URL standard, and every hop's
// address judged before it connects (by the `keep_public` rule above).
struct WebRequest {
  core::http::Request request;
  // Set once some hop was on the public network.
  std::shared_ptr<bool> reached_public;
};
WebRequest web_request(const FetchSettings& settings, std::string href, bool keep_public);

// Whether an http(s) address leads only to the public network: its host is
// resolved as a fetch would resolve it, and every address must be public.
// The interface asks before it reads a page itself.
bool is_public_page_address(const FetchSettings& settings, std::string_view address);

}  // namespace lumanto::webtools
