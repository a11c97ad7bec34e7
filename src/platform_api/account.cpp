/*
 * Reads the JSON answers of the auth endpoints into records and runs the account operations on top
 * of them. An operation builds a client, posts its request and turns a platform error into display
 * text; sign-in, renewal and sign-out also update the stored refresh token and the
 * AccessTokenCache they are given. The access token comes from a sign-in or from a renewal with
 * the stored refresh token, and the password change renews it when it is absent or refused. The
 * cache guards its token and user with one mutex, which isn't held during network or file work.
 */
#include "platform_api/account.h"

#include "core/log.h"
#include "core/record_reader.h"
#include "core/secrets.h"
#include "core/text.h"

namespace lumanto::platform_api {

namespace {

constexpr std::string_view kLogTarget = "lumanto_desktop_lib::platform_api::account";

// The value for installation_id: this build keeps none.
std::optional<std::string> installation_id() { return std::nullopt; }

// Adds the place to an error on its way out: a fault E inside the tokens record becomes "E in
// field `tokens`". A good value passes through unchanged.
template <class T>
Read<T> field(std::string_view key, Read<T> r) {
  if (!r) return std::unexpected(r.error() + " in field `" + std::string(key) + "`");
  return r;
}

Json ok_reply() { return Json::object({{"ok", true}}); }

}  // namespace

Read<UserPublic> read_user_public(const Json& v) {
  if (auto o = core::expect_struct(v, "UserPublic"); !o) return std::unexpected(o.error().text());
  UserPublic u;
  // The id is read first, so a bad id is reported ahead of a fault in the other fields.
  auto id = read_uuid_field(v, "id");
  if (!id) return std::unexpected(id.error());
  u.id = std::move(*id);
  auto ok = first_fault({
      core::named_field(v, "email", core::read_text(v, "email", u.email, true)),
      core::named_field(v, "email_verified", core::read_bool(v, "email_verified", u.email_verified, true)),
  });
  if (!ok) return std::unexpected(ok.error());
  return u;
}

Read<Tokens> read_tokens(const Json& v) {
  if (auto o = core::expect_struct(v, "Tokens"); !o) return std::unexpected(o.error().text());
  Tokens t;
  // The reads in the list have all run by the time first_fault gets their results, so t may be
  // partly filled when one fails; it is then dropped with the error.
  auto ok = first_fault({
      core::named_field(v, "access_token", core::read_text(v, "access_token", t.access_token, true)),
      core::named_field(v, "refresh_token", core::read_text(v, "refresh_token", t.refresh_token, true)),
      core::named_field(v, "expires_in", core::read_i64(v, "expires_in", t.expires_in, true)),
      core::named_field(v, "token_type", core::read_text(v, "token_type", t.token_type, true)),
  });
  if (!ok) return std::unexpected(ok.error());
  return t;
}

// A missing member is reported by read_field, a malformed one by the nested reader through field.
// Tokens come before the user, so when both are bad the error names the tokens.
Read<LoginResponse> read_login_response(const Json& v) {
  if (auto o = core::expect_struct(v, "LoginResponse"); !o) return std::unexpected(o.error().text());
  auto tokens_member = core::read_field(v, "tokens", core::Presence::Required);
  if (!tokens_member) return std::unexpected(tokens_member.error().text());
  // Two dereferences: one for the checked result of read_field, one for the member it refers to.
  auto tokens = field("tokens", read_tokens(**tokens_member));
  if (!tokens) return std::unexpected(tokens.error());
  auto user_member = core::read_field(v, "user", core::Presence::Required);
  if (!user_member) return std::unexpected(user_member.error().text());
  auto user = field("user", read_user_public(**user_member));
  if (!user) return std::unexpected(user.error());
  return LoginResponse{std::move(*tokens), std::move(*user)};
}

Read<RegisterResponse> read_register_response(const Json& v) {
  if (auto o = core::expect_struct(v, "RegisterResponse"); !o) return std::unexpected(o.error().text());
  auto user_member = core::read_field(v, "user", core::Presence::Required);
  if (!user_member) return std::unexpected(user_member.error().text());
  auto user = field("user", read_user_public(**user_member));
  if (!user) return std::unexpected(user.error());
  return RegisterResponse{std::move(*user)};
}

Read<RefreshResponse> read_refresh_response(const Json& v) {
  if (auto o = core::expect_struct(v, "RefreshResponse"); !o) return std::unexpected(o.error().text());
  auto tokens_member = core::read_field(v, "tokens", core::Presence::Required);
  if (!tokens_member) return std::unexpected(tokens_member.error().text());
  auto tokens = field("tokens", read_tokens(**tokens_member));
  if (!tokens) return std::unexpected(tokens.error());
  return RefreshResponse{std::move(*tokens)};
}

Json login_request(std::string_view email, std::string_view password,
                   const std::optional<std::string>& installation_id) {
  Json body = Json::object();
  body["email"] = std::string(email);
  body["password"] = std::string(password);
  // The member is set whether or not there is an id, so the body keeps the same shape.
  body["installation_id"] = or_null(installation_id);
  return body;
}

// Token and user are replaced under one lock. Called without a user, it also drops the former
// user, so the new token is never paired with the one who was signed in before.
void AccessTokenCache::cache(std::string token, std::optional<std::string> user_id) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
  user_id_ = std::move(user_id);
}

// After clear, or at the start of a run, there is no user to keep: the token is then held with its
// user unknown, and token_for matches nobody.
void AccessTokenCache::renew(std::string token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
}

void AccessTokenCache::clear() {
  std::lock_guard lock(mutex_);
  token_.reset();
  user_id_.reset();
}

// Returns a copy, which another thread may have made outdated by the time it is used. Calling this
// and user_id separately can straddle a sign-in; session takes both under one lock.
std::optional<std::string> AccessTokenCache::get() const {
  std::lock_guard lock(mutex_);
  return token_;
}

std::optional<std::string> AccessTokenCache::user_id() const {
  std::lock_guard lock(mutex_);
  if (!token_) return std::nullopt;
  return user_id_;
}

AccessTokenCache::Session AccessTokenCache::session() const {
  std::lock_guard lock(mutex_);
  if (!token_) return {};
  return {token_, user_id_};
}

std::optional<std::string> AccessTokenCache::token_for(std::string_view user_id) const {
  std::lock_guard lock(mutex_);
  // An unknown user counts as a mismatch, so a token renewed with no sign-in before it is not
  // handed out for any id.
  if (!token_ || !user_id_ || *user_id_ != user_id) return std::nullopt;
  return token_;
}

// Only asks for the new pair and reads it; storing the refresh token and caching the access token
// is left to the caller, as refresh_access_token does.
ApiResult<RefreshResponse> refresh_tokens(const PlatformApiClient& client, std::string_view refresh_token) {
  Json body = Json::object({{"refresh_token", std::string(refresh_token)}});
  return as_record<RefreshResponse>(post_json(client, "/auth/refresh", body), read_refresh_response);
}

bool is_stale_token_error(const PlatformApiError& error) {
  // The kind is tested first because the code in the body matters only for an answer of the
  // platform. A network or protocol failure says nothing about the token and must not cause a
  // renewal.
  return error.kind() == PlatformApiError::Kind::Api &&
         (error.body().code == "UNAUTHORIZED" || error.body().code == "AUTH_SESSION_EXPIRED");
}

core::Result<std::string> refresh_access_token(AccessTokenCache& cache, bool* unreachable) {
  // Cleared first, so a failure before any request, such as having no stored token, doesn't count
  // as unreachable.
  if (unreachable) *unreachable = false;
  auto client = build_platform_client();
  auto stored = core::read_secret_file(kRefreshTokenFile);
  // Two layers: the outer one is a failed read, the inner one a read that found no token. Only the
  // second becomes AUTH_SESSION_EXPIRED.
  if (!stored) return core::fail(stored.error());
  if (!*stored) return core::fail(core::AppError::msg("AUTH_SESSION_EXPIRED"));
  auto answer = refresh_tokens(client, **stored);
  if (!answer) {
    if (unreachable) *unreachable = answer.error().unreachable();
    return core::fail(core::AppError::msg(answer.error().display()));
  }
  if (auto written = core::write_secret_file(kRefreshTokenFile, answer->tokens.refresh_token); !written)
    log::error(kLogTarget, "the renewed refresh token could not be stored",
               {{"error", written.error().display()}});
  cache.renew(answer->tokens.access_token);
  // The cache has received its own copy, so the string can be moved out here.
  return std::move(answer->tokens.access_token);
}

core::Result<Json> account_login(AccessTokenCache& cache, std::string_view email, std::string_view password,
                                 bool remember) {
  auto client = build_platform_client();
  auto answer = as_record<LoginResponse>(
      post_json(client, "/auth/login", login_request(email, password, installation_id())), read_login_response);
  if (!answer) return core::fail(core::AppError::msg(answer.error().display()));
  // With remember, a token that can't be stored fails the whole sign-in before the cache is
  // touched, so the previous session stays cached. Without it, a refresh token from an earlier
  // sign-in is deleted, since a later renewal would otherwise bring back that session.
  if (remember) {
    if (auto written = core::write_secret_file(kRefreshTokenFile, answer->tokens.refresh_token); !written)
      return core::fail(written.error());
  } else {
    (void)core::delete_secret_file(kRefreshTokenFile);
  }
  cache.cache(answer->tokens.access_token, answer->user.id);
  Json reply = Json::object();
  reply["state"] = "signed_in";
  // The reply carries only the id and the email; the tokens stay on this side.
  reply["user"] = Json::object({{"id", answer->user.id}, {"email", answer->user.email}});
  return reply;
}

// Registering doesn't sign in: the answer holds no tokens and no cache is involved, so
// account_login has to follow.
core::Result<Json> account_register(std::string_view email, std::string_view password) {
  auto client = build_platform_client();
  Json body = Json::object();
  body["email"] = std::string(email);
  body["password"] = std::string(password);
  auto answer = as_record<RegisterResponse>(post_json(client, "/auth/register", body), read_register_response);
  if (!answer) return core::fail(core::AppError::msg(answer.error().display()));
  Json user = Json::object();
  user["id"] = answer->user.id;
  user["email"] = answer->user.email;
  return Json::object({{"user", std::move(user)}});
}

core::Result<Json> account_forgot_password(std::string_view email) {
  auto client = build_platform_client();
  // The content of a good answer is ignored, but it must still be valid JSON, or post_json reports
  // a protocol error.
  auto answer = post_json(client, "/auth/forgot-password", Json::object({{"email", std::string(email)}}));
  if (!answer) return core::fail(core::AppError::msg(answer.error().display()));
  return ok_reply();
}

// Takes the token as an argument instead of reading the cache, so account_change_password can
// repeat the same request with a renewed one.
ApiResult<Json> change_password_request(const PlatformApiClient& client, std::string_view token,
                                        std::string_view current_password, std::string_view new_password) {
  Json body = Json::object();
  body["current_password"] = std::string(current_password);
  body["new_password"] = std::string(new_password);
  return post_json(client, "/auth/change-password", body, std::string(token));
}

// Sends the change at most twice. With no cached token it renews before the first request; if the
// platform then calls the token stale, it renews and repeats once, and whatever the second answer
// says is final.
core::Result<Json> account_change_password(AccessTokenCache& cache, std::string_view current_password,
                                           std::string_view new_password) {
  // Trimming serves only this test, which comes before any network call; the passwords are sent as
  // typed, outer spaces included.
  if (core::trim(current_password).empty() || core::trim(new_password).empty())
    return core::fail(core::AppError::msg(kBlankPasswords));
  std::optional<std::string> token = cache.get();
  if (!token) {
    auto renewed = refresh_access_token(cache);
    if (!renewed) return core::fail(core::AppError::msg(kSessionExpired));
    token = std::move(*renewed);
  }
  auto client = build_platform_client();
  auto first = change_password_request(client, *token, current_password, new_password);
  if (first) return ok_reply();
  const auto& error = first.error();
  // Only a stale token is worth a second try. Any other error, such as a network failure, is
  // reported at once.
  if (!is_stale_token_error(error)) return core::fail(core::AppError::msg(error.display()));
  auto renewed = refresh_access_token(cache);
  if (!renewed) return core::fail(core::AppError::msg(kSessionExpired));
  auto second = change_password_request(client, *renewed, current_password, new_password);
  if (!second) return core::fail(core::AppError::msg(second.error().display()));
  return ok_reply();
}

// The stored token is read before it is deleted because the platform needs it to revoke the
// session. The result of the revocation is ignored, so signing out also works offline; with no
// stored token no request is sent.
core::Result<Json> account_logout(AccessTokenCache& cache) {
  auto client = build_platform_client();
  auto stored = core::read_secret_file(kRefreshTokenFile);
  if (!stored)
    log::warn(kLogTarget, "the refresh token could not be read; signing out without revoking it",
              {{"error", stored.error().display()}});
  else if (*stored)
    (void)post_json(client, "/auth/logout", Json::object({{"refresh_token", **stored}}));
  (void)core::delete_secret_file(kRefreshTokenFile);
  cache.clear();
  Json reply = Json::object();
  reply["state"] = "signed_out";
  reply["message"] = "Sesión cerrada.";
  return reply;
}

}  // namespace lumanto::platform_api
