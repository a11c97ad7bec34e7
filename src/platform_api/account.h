#pragma once
// The user's account on the platform: the records of the "/auth/" calls, the
// access token held in memory, the refresh token sealed on disk, and the
// sign-in, registration, password and sign-out operations behind the
// account commands. Tokens never reach a log, an error text or a command line.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "platform_api/client.h"
#include "platform_api/records.h"

namespace lumanto::platform_api {

inline constexpr std::string_view kRefreshTokenFile = "refresh_token.dpapi";
inline constexpr std::string_view kBlankPasswords = "Completa la contraseña actual y la nueva.";
inline constexpr std::string_view kSessionExpired = "Tu sesión venció. Inicia sesión de nuevo.";

struct UserPublic {
  std::string id;  // lower-case UUID
  std::string email;
  bool email_verified = false;
};

struct Tokens {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
  std::string token_type;
};

struct LoginResponse {
  Tokens tokens;
  UserPublic user;
};
struct RegisterResponse {
  UserPublic user;
};
struct RefreshResponse {
  Tokens tokens;
};

Read<UserPublic> read_user_public(const Json& value);
Read<Tokens> read_tokens(const Json& value);
Read<LoginResponse> read_login_response(const Json& value);
Read<RegisterResponse> read_register_response(const Json& value);
Read<RefreshResponse> read_refresh_response(const Json& value);

// Request bodies, members in this order.
Json login_request(std::string_view email, std::string_view password,
                   const std::optional<std::string>& installation_id);

// The access token of this run and whose it is; empty at start, never
// written anywhere. The user is unknown when the token came from a renewal
// with no sign-in before it in this run.
class AccessTokenCache {
 public:
  void cache(std::string token, std::optional<std::string> user_id = std::nullopt);
  // A renewed token for the same session: the user stays.
  void renew(std::string token);
  void clear();
  std::optional<std::string> get() const;
  // The signed-in user, when a token is held and its user is known.
  std::optional<std::string> user_id() const;
  struct Session {
    std::optional<std::string> token;
    std::optional<std::string> user_id;  // with a token only
  };
  // Both at once, so that neither belongs to another sign-in.
  Session session() const;
  // The token, only while `user_id` is the one signed in.
  std::optional<std::string> token_for(std::string_view user_id) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  std::optional<std::string> user_id_;
};

ApiResult<RefreshResponse> refresh_tokens(const PlatformApiClient& client, std::string_view refresh_token);

// Renews the pair from the stored refresh token: "AUTH_SESSION_EXPIRED"
// without one. A new refresh token that can't be stored still leaves the new
// access token cached and answered (the platform has already replaced the
// old one); the failure is logged. With `unreachable`, it is told whether a
// failure was the platform not being reached (the renewal may work later).
core::Result<std::string> refresh_access_token(AccessTokenCache& cache, bool* unreachable = nullptr);

// The platform's word that the access token sent is no longer good.
bool is_stale_token_error(const PlatformApiError& error);

// The command bodies.
core::Result<Json> account_login(AccessTokenCache& cache, std::string_view email, std::string_view password,
                                 bool remember);
core::Result<Json> account_register(std::string_view email, std::string_view password);
core::Result<Json> account_forgot_password(std::string_view email);
ApiResult<Json> change_password_request(const PlatformApiClient& client, std::string_view token,
                                        std::string_view current_password, std::string_view new_password);
core::Result<Json> account_change_password(AccessTokenCache& cache, std::string_view current_password,
                                           std::string_view new_password);
// Always ends signed out on this machine: a refresh token that can't be read
// only skips the revocation.
core::Result<Json> account_logout(AccessTokenCache& cache);

}  // namespace lumanto::platform_api
