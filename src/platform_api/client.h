#pragma once
// The thin client of the platform API: the base URL (built in, or overridden
// for development against a loopback server), JSON requests with an optional
// bearer token, and one error value with a fixed display form.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.h"
#include "core/json.h"

namespace lumanto::platform_api {

inline constexpr const char* kApiBaseEnv = "LUMANTO_API_BASE";
inline constexpr const char* kViteApiBaseEnv = "VITE_LUMANTO_API_BASE";
inline constexpr std::chrono::seconds kPlatformTimeout{20};

// The service's JSON error answer: both fields required, each given once.
struct ErrorBody {
  std::string code;
  std::string message;
};

class PlatformApiError {
 public:
  enum class Kind { Network, Api, Protocol, Config };

  static PlatformApiError network(std::string text) { return {Kind::Network, std::move(text), {}}; }
  static PlatformApiError api(ErrorBody body) { return {Kind::Api, {}, std::move(body)}; }
  static PlatformApiError protocol(std::string text) { return {Kind::Protocol, std::move(text), {}}; }
  // The configured base can't be used: nothing was sent.
  static PlatformApiError config(std::string text) { return {Kind::Config, std::move(text), {}}; }

  Kind kind() const { return kind_; }
  // Network, Protocol and Config: the carried text.
  const std::string& text() const { return text_; }
  // Api: the service's answer.
  const ErrorBody& body() const { return body_; }
  // "SERVER_UNAVAILABLE" for Network, the service's code for Api, "PROTOCOL"
  // for Protocol, "API_BASE_INVALID" for Config.
  std::string code() const;
  // "SERVER_UNAVAILABLE: <text>", "<code>: <message>", "protocol: <text>", or
  // the text itself for Config.
  std::string display() const;
  // The platform was not reached, or answered that it is unavailable: the
  // same call may work later.
  bool unreachable() const;

 private:
  PlatformApiError(Kind kind, std::string text, ErrorBody body)
      : kind_(kind), text_(std::move(text)), body_(std::move(body)) {}
  Kind kind_;
  std::string text_;
  ErrorBody body_;
};

template <class T>
using ApiResult = std::expected<T, PlatformApiError>;

struct PlatformApiClient {
  std::string base_url;
  std::chrono::milliseconds timeout = kPlatformTimeout;
  // Set when the configured base can't be used: every call fails with it and
  // nothing is sent (never to the built-in base instead).
  std::optional<std::string> base_problem = std::nullopt;
};

// Read on every call: LUMANTO_API_BASE, else VITE_LUMANTO_API_BASE, else the
// built-in base. A given base must be http(s); plain http stands only for a
// loopback authority. A base that breaks these answers why, in words for the
// user, and is never replaced by the built-in one.
std::expected<std::string, std::string> api_base_url();
// The built-in base: "https://" + the configured host + "/api/v1".
std::string builtin_api_base();
// True for 127.0.0.1, [::1] or localhost (any case), each alone or with ":port".
bool is_loopback_authority(std::string_view authority);

PlatformApiClient build_platform_client();

// What this program is, as the update query and the feedback name it: "linux"
// and the machine's architecture ("x86_64").
std::string_view platform_name();
std::string machine_architecture();

ApiResult<Json> post_json(const PlatformApiClient& client, std::string_view path, const Json& body,
                          const std::optional<std::string>& token = std::nullopt);
ApiResult<Json> get_json(const PlatformApiClient& client, std::string_view path,
                         const std::optional<std::string>& token = std::nullopt);

// The pieces both use, for callers that need their own request.
core::http::Request platform_request(const PlatformApiClient& client, std::string_view method, std::string url);
void with_json_body(core::http::Request& request, const Json& body);
// The token's value is marked sensitive: never logged, dropped off-origin.
void with_bearer_token(core::http::Request& request, std::string_view token);
PlatformApiError transport_error(const core::http::Error& error);
ApiResult<Json> parse_api_response(const core::http::Response& response);
ApiResult<Json> send_platform_request(const core::http::Request& request);

// A success answer read further as one record; a value that doesn't fit is
// the protocol error "invalid JSON: " and the reader's reason.
template <class T, class Reader>
ApiResult<T> as_record(ApiResult<Json> answer, Reader reader) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  std::expected<T, std::string> record = reader(*answer);
  if (!record) return std::unexpected(PlatformApiError::protocol("invalid JSON: " + record.error()));
  return std::move(*record);
}

}  // namespace lumanto::platform_api
