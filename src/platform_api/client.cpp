/*
 * Sends JSON requests to the platform and turns the outcome into a Json value or a
 * PlatformApiError. build_platform_client takes the base address from the environment or the
 * built-in host; a bad address is kept in the client as base_problem, and post_json and get_json
 * return it as a Config error before any network use. Otherwise they build a request, add body and
 * token, send it and let parse_api_response sort the answer by its status.
 */
#include "platform_api/client.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>

#include "core/json_parse.h"
#include "core/log.h"
#include "core/record_reader.h"
#include "core/text.h"

#ifndef LUMANTO_PLATFORM_API_HOST
// A build can define another host. It must be a bare host, with a port if needed, as
// builtin_api_base adds the scheme and the path.
#define LUMANTO_PLATFORM_API_HOST "api.lumanto.app"
#endif

namespace lumanto::platform_api {

namespace {

constexpr std::string_view kLogTarget = "lumanto_desktop_lib::platform_api::client";

std::string base_refused(std::string_view variable, std::string_view why) {
  return "La dirección de la plataforma en " + std::string(variable) + " no se puede usar: " + std::string(why) +
         ". Corrígela o quítala para usar la plataforma.";
}

bool all_digits(std::string_view s) {
  // Five digits are enough for 65535, and the limit keeps std::stoul from overflowing and throwing
  // in the caller.
  return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives nothing when the text isn't JSON, isn't the expected record or lacks code or message;
// parse_api_response then makes up an error from the HTTP status.
std::optional<ErrorBody> read_error_body(std::string_view text) {
  auto value = core::parse_json_unique_keys(text);
  if (!value || !core::expect_struct(*value, "ErrorBody")) return std::nullopt;
  ErrorBody body;
  if (!core::read_text(*value, "code", body.code, true) || !core::read_text(*value, "message", body.message, true))
    return std::nullopt;
  return body;
}

}  // namespace

std::string PlatformApiError::code() const {
  switch (kind_) {
    case Kind::Network: return "SERVER_UNAVAILABLE";
    case Kind::Api: return body_.code;
    case Kind::Protocol: return "PROTOCOL";
    case Kind::Config: return "API_BASE_INVALID";
  }
  return {};
}

bool PlatformApiError::unreachable() const {
  // The Api case is included because parse_api_response uses this code for an error status without
  // a readable body, such as an HTML page with status 502 from a proxy.
  return kind_ == Kind::Network || (kind_ == Kind::Api && body_.code == "SERVER_UNAVAILABLE");
}

std::string PlatformApiError::display() const {
  switch (kind_) {
    case Kind::Network: return "SERVER_UNAVAILABLE: " + text_;
    case Kind::Api: return body_.code + ": " + body_.message;
    case Kind::Protocol: return "protocol: " + text_;
    // No prefix here: the text from base_refused is already a full sentence for the user.
    case Kind::Config: return text_;
  }
  return {};
}

std::string builtin_api_base() { return std::string("https://") + LUMANTO_PLATFORM_API_HOST + "/api/v1"; }

bool is_loopback_authority(std::string_view authority) {
  for (std::string_view host :
       {std::string_view("127.0.0.1"), std::string_view("[::1]"), std::string_view("localhost")}) {
    if (authority.size() < host.size() || !core::iequals_ascii(authority.substr(0, host.size()), host)) continue;
    if (authority.size() == host.size()) return true;
    if (authority[host.size()] == ':') {
      auto port = authority.substr(host.size() + 1);
      if (all_digits(port) && std::stoul(std::string(port)) <= 65535) return true;
    }
  }
  return false;
}

std::expected<std::string, std::string> api_base_url() {
  const char* variable = kApiBaseEnv;
  const char* raw = std::getenv(kApiBaseEnv);
  // Only an unset variable leads to the next one. A variable that is set but empty is an error
  // below, not a reason to use the built-in address.
  if (raw == nullptr) {
    variable = kViteApiBaseEnv;
    raw = std::getenv(kViteApiBaseEnv);
  }
  if (raw == nullptr) return builtin_api_base();

  std::string base(raw);
  // This comes before the messages further down because they quote the value.
  if (!core::is_valid_utf8(base)) return std::unexpected(base_refused(variable, "no es texto UTF-8 válido"));
  if (base.empty()) return std::unexpected(base_refused(variable, "está vacía"));
  std::string lower = core::ascii_lower(base);
  const bool plain = lower.starts_with("http://");
  if (!plain && !lower.starts_with("https://"))
    return std::unexpected(base_refused(variable, "\"" + base + "\" no empieza por https:// ni por http://"));
  if (plain) {
    std::string_view rest = std::string_view(base).substr(7);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (!is_loopback_authority(authority)) {
      log::error(kLogTarget, "refusing non-HTTPS LUMANTO_API_BASE in release");
      return std::unexpected(base_refused(
          variable, "\"" + base + "\" usa http sin cifrar, que solo vale para 127.0.0.1, [::1] o localhost"));
    }
  }
  return base;
}

std::string_view platform_name() { return "linux"; }

std::string machine_architecture() {
  utsname u{};
  if (::uname(&u) != 0 || u.machine[0] == '\0') return "x86_64";
  return u.machine;
}

PlatformApiClient build_platform_client() {
  auto base = api_base_url();
  if (!base) return PlatformApiClient{{}, kPlatformTimeout, base.error()};
  return PlatformApiClient{std::move(*base), kPlatformTimeout};
}

core::http::Request platform_request(const PlatformApiClient& client, std::string_view method, std::string url) {
  core::http::Request r;
  r.method = std::string(method);
  r.url = std::move(url);
  r.timeout = client.timeout;
  r.scheme_policy = core::http::SchemePolicy::HttpsOrLoopback;
  // A request without body or token may follow up to ten redirects, also to another origin;
  // with_json_body and with_bearer_token narrow that to the same origin.
  r.redirects.max_redirects = 10;
  return r;
}

void with_json_body(core::http::Request& request, const Json& body) {
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body.dump();
  // A body may carry a password or a token: it never follows a redirect off
  // the platform's origin.
  request.redirects.same_origin_only = true;
}

void with_bearer_token(core::http::Request& request, std::string_view token) {
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  request.sensitive_headers.push_back("Authorization");
  // Set here as well because a GET with a token has no JSON body that would set it.
  request.redirects.same_origin_only = true;
}

PlatformApiError transport_error(const core::http::Error& error) { return PlatformApiError::network(error.message); }

// A success status with a body that isn't JSON is a protocol error. Any other status is an Api
// error: with the platform's own code and message if they can be read, else SERVER_UNAVAILABLE
// with a text like "HTTP 502".
ApiResult<Json> parse_api_response(const core::http::Response& response) {
  if (response.status >= 200 && response.status <= 299) {
    auto value = core::parse_json_unique_keys(response.body, core::UniqueKeys::Everywhere);
    if (!value) return std::unexpected(PlatformApiError::protocol("invalid JSON: " + value.error().text()));
    return std::move(*value);
  }
  if (auto body = read_error_body(response.body)) return std::unexpected(PlatformApiError::api(std::move(*body)));
  return std::unexpected(
      PlatformApiError::api(ErrorBody{"SERVER_UNAVAILABLE", fmt::format("HTTP {}", response.status)}));
}

ApiResult<Json> send_platform_request(const core::http::Request& request) {
  auto response = core::http::send(request);
  if (!response) return std::unexpected(transport_error(response.error()));
  return parse_api_response(*response);
}

ApiResult<Json> post_json(const PlatformApiClient& client, std::string_view path, const Json& body,
                          const std::optional<std::string>& token) {
  // Must come first: with a base problem the client's base_url is empty and no usable address
  // could be built.
  if (client.base_problem) return std::unexpected(PlatformApiError::config(*client.base_problem));
  auto request = platform_request(client, "POST", client.base_url + std::string(path));
  with_json_body(request, body);
  if (token) with_bearer_token(request, *token);
  return send_platform_request(request);
}

ApiResult<Json> get_json(const PlatformApiClient& client, std::string_view path,
                         const std::optional<std::string>& token) {
  if (client.base_problem) return std::unexpected(PlatformApiError::config(*client.base_problem));
  // Base and path are joined as they are, so the path has to begin with a slash, as in
  // "/auth/login".
  auto request = platform_request(client, "GET", client.base_url + std::string(path));
  if (token) with_bearer_token(request, *token);
  return send_platform_request(request);
}

}  // namespace lumanto::platform_api
