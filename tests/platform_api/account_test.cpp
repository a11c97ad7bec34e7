// The account commands through the dispatcher, against a loopback stand-in of
// the platform: exact bodies and headers, strict records, the sealed refresh
// token, the password-change retry and sign-out on and offline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/folders.h"
#include "core/secrets.h"
#include "platform_api/platform_api.h"
#include "support/dispatch_fixture.h"
#include "support/platform_stand_in.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;
using testkit::PlatformAnswer;

constexpr const char* kUserId = "6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB";

std::string tokens_json(const std::string& access, const std::string& refresh) {
  return R"({"access_token":")" + access + R"(","refresh_token":")" + refresh +
         R"(","expires_in":3600,"token_type":"Bearer"})";
}
std::string login_json(const std::string& access, const std::string& refresh) {
  return R"({"tokens":)" + tokens_json(access, refresh) + R"(,"user":{"id":")" + kUserId +
         R"(","email":"ana@example.com","email_verified":false}})";
}
std::string refresh_json(const std::string& access, const std::string& refresh) {
  return R"({"tokens":)" + tokens_json(access, refresh) + "}";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Account : public ::testing::Test {
 protected:
  void SetUp() override { f.home.set_env("LUMANTO_API_BASE", platform.base()); }

  fs::path token_file() { return *core::secure_file_path(platform_api::kRefreshTokenFile); }

  testkit::CallResult login(bool remember, std::string email = "ana@example.com", std::string password = "pw") {
    return f.run("account_login", {{"email", email}, {"password", password}, {"remember", remember}});
  }
  void sign_in(const std::string& access, const std::string& refresh, bool remember = true) {
    platform.answer("POST /auth/login", 200, login_json(access, refresh));
    auto r = login(remember);
    ASSERT_TRUE(r.ok) << r.error();
    platform.clear();
  }
  testkit::CallResult change(std::string current = "old-pw", std::string next = "new-password") {
    return f.run("account_change_password", {{"currentPassword", current}, {"newPassword", next}});
  }

  testkit::PlatformStandIn platform;
  testkit::DispatchFixture f;
};

TEST_F(Account, SignInSendsTheExactBodyAndSealsOnlyARememberedRefreshToken) {
  platform.answer("POST /auth/login", 201, login_json("access-1", "refresh-secret-1"));
  auto r = login(true, "  ana@example.com ", "");
  ASSERT_TRUE(r.ok) << r.error();
  auto calls = platform.calls_to("POST /auth/login");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, R"({"email":"  ana@example.com ","password":"","installation_id":null})");
  EXPECT_EQ(calls[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(calls[0].has_header("Authorization"));
  ASSERT_TRUE(fs::exists(token_file()));
  EXPECT_EQ(read_file(token_file()).find("refresh-secret-1"), std::string::npos);
  EXPECT_EQ(fs::status(token_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The cached token goes on the change; a refusal renews with exactly the
  // stored refresh token, which the answer's token then replaces.
  platform.script("POST /auth/change-password",
                  {{401, R"({"code":"UNAUTHORIZED","message":"stale"})"}, {200, "{}"}});
  platform.answer("POST /auth/refresh", 200, refresh_json("access-2", "refresh-secret-2"));
  auto changed = change();
  ASSERT_TRUE(changed.ok) << changed.error();
  EXPECT_EQ(changed.value, Json::parse(R"({"ok":true})"));
  auto changes = platform.calls_to("POST /auth/change-password");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(changes[1].header("Authorization"), "Bearer access-2");
  EXPECT_EQ(changes[0].body, R"({"current_password":"old-pw","new_password":"new-password"})");
  auto refreshes = platform.calls_to("POST /auth/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].body, R"({"refresh_token":"refresh-secret-1"})");
  EXPECT_EQ(*core::read_secret_file(platform_api::kRefreshTokenFile), std::optional<std::string>("refresh-secret-2"));

  // Without "remember" the earlier file goes: a later renewal has nothing.
  sign_in("access-3", "refresh-secret-3", false);
  EXPECT_FALSE(fs::exists(token_file()));
  platform.answer("POST /auth/change-password", 401, R"({"code":"AUTH_SESSION_EXPIRED","message":"x"})");
  auto expired = change();
  EXPECT_EQ(expired.error(), platform_api::kSessionExpired);
  EXPECT_TRUE(platform.calls_to("POST /auth/refresh").empty());
}

TEST_F(Account, AnswersThatAreNoLoginRecordAreProtocolErrorsAndChangeNothing) {
  sign_in("access-old", "refresh-old");
  const std::string user = std::string(R"({"id":")") + kUserId + R"(","email":"a@b.c","email_verified":true})";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"tokens":{"access_token":"a","refresh_token":"r","expires_in":1},"user":)" + user + "}", "token_type"},
      {R"({"tokens":{"access_token":"a","refresh_token":"r","expires_in":1.5,"token_type":"B"},"user":)" + user + "}",
       "expires_in"},
      {R"({"tokens":{"access_token":"a","refresh_token":"r","expires_in":9223372036854775808,"token_type":"B"},"user":)" +
           user + "}",
       "expires_in"},
      {R"({"tokens":{"access_token":"a","access_token":"b","refresh_token":"r","expires_in":1,"token_type":"B"},"user":)" +
           user + "}",
       "duplicate field `access_token`"},
      {R"({"tokens":)" + tokens_json("a", "r") + R"(,"user":{"id":5,"email":"a","email_verified":true}})", "`id`"},
      {R"({"tokens":)" + tokens_json("a", "r") + R"(,"user":{"id":"not-a-uuid","email":"a","email_verified":true}})",
       "`id`"},
      {R"({"tokens":)" + tokens_json("a", "r") + "}", "missing field `user`"},
      {login_json("a", "r") + " x", "parse error"},
  };
  for (const auto& [body, names] : cases) {
    SCOPED_TRACE(body);
    platform.answer("POST /auth/login", 200, body);
    auto r = login(true);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error().rfind("protocol: invalid JSON: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(names), std::string::npos) << r.error();
  }
  // Negative lifetimes and members the host doesn't know are fine.
  platform.answer("POST /auth/login", 200,
                  R"({"extra":1,"tokens":{"access_token":"a2","refresh_token":"r2","expires_in":-5,"token_type":"B"},"user":{"id":")" +
                      std::string(kUserId) + R"(","email":"a","email_verified":true,"name":"Ana"}})");
  // Before that one: the earlier sign-in still stands.
  EXPECT_EQ(*core::read_secret_file(platform_api::kRefreshTokenFile), std::optional<std::string>("refresh-old"));
  platform.clear();
  platform.answer("POST /auth/change-password", 200, "{}");
  ASSERT_TRUE(change().ok);
  EXPECT_EQ(platform.calls_to("POST /auth/change-password")[0].header("Authorization"), "Bearer access-old");
  EXPECT_TRUE(login(true).ok);
}

TEST_F(Account, ErrorAnswersKeepTheCodeFirst) {
  const std::tuple<int, std::string, std::string> cases[] = {
      {401, R"({"code":"AUTH_INVALID","message":"Credenciales inválidas","details":[1]})",
       "AUTH_INVALID: Credenciales inválidas"},
      {503, "", "SERVER_UNAVAILABLE: HTTP 503"},
      {403, R"({"code":"FORBIDDEN"})", "SERVER_UNAVAILABLE: HTTP 403"},
      {400, R"({"code":"A","code":"B","message":"m"})", "SERVER_UNAVAILABLE: HTTP 400"},
      {502, "<html>proxy</html>", "SERVER_UNAVAILABLE: HTTP 502"},
  };
  for (const auto& [status, body, text] : cases) {
    SCOPED_TRACE(body);
    platform.answer("POST /auth/login", status, body);
    EXPECT_EQ(login(true).error(), text);
  }
  EXPECT_FALSE(fs::exists(token_file()));

  f.home.set_env("LUMANTO_API_BASE", "http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()));
  auto offline = login(true);
  EXPECT_EQ(offline.error().rfind("SERVER_UNAVAILABLE: ", 0), 0u) << offline.error();
}

TEST_F(Account, ACredentialNeverFollowsARedirectToAnotherOrigin) {
  testkit::PlatformStandIn elsewhere;
  elsewhere.answer("POST /auth/login", 200, login_json("stolen", "stolen"));
  PlatformAnswer away;
  away.redirect_to = elsewhere.base() + "/auth/login";
  platform.script("POST /auth/login", {away});
  EXPECT_EQ(login(true, "ana@example.com", "secret-password").error(), "SERVER_UNAVAILABLE: HTTP 307");
  EXPECT_TRUE(elsewhere.calls().empty());

  // The same origin is followed.
  PlatformAnswer here;
  here.redirect_to = platform.base() + "/auth/login2";
  platform.script("POST /auth/login", {here});
  platform.answer("POST /auth/login2", 200, login_json("a", "r"));
  EXPECT_TRUE(login(false).ok);
}

TEST_F(Account, PasswordChangeRenewsOnceOnlyForAStaleToken) {
  struct Case {
    const char* name;
    std::vector<PlatformAnswer> change;
    std::vector<PlatformAnswer> refresh;
    std::string error;  // empty: ok
    std::size_t changes, refreshes;
  };
  const PlatformAnswer unauthorized{401, R"({"code":"UNAUTHORIZED","message":"no"})"};
  const PlatformAnswer ok{200, "{}"};
  const PlatformAnswer renewed{200, refresh_json("access-new", "refresh-new")};
  const Case cases[] = {
      {"accepted", {ok}, {}, "", 1, 0},
      {"renewed then accepted", {unauthorized, ok}, {renewed}, "", 2, 1},
      {"refused twice", {unauthorized, unauthorized}, {renewed}, "UNAUTHORIZED: no", 2, 1},
      {"lower-case code", {{401, R"({"code":"unauthorized","message":"m"})"}}, {renewed}, "unauthorized: m", 1, 0},
      {"wrong password", {{400, R"({"code":"AUTH_INVALID","message":"m"})"}}, {renewed}, "AUTH_INVALID: m", 1, 0},
      {"expired, renewal refused",
       {{401, R"({"code":"AUTH_SESSION_EXPIRED","message":"m"})"}},
       {{401, R"({"code":"UNAUTHORIZED","message":"gone"})"}},
       std::string(platform_api::kSessionExpired),
       1,
       1},
      {"401 without a body", {{401, ""}}, {renewed}, "SERVER_UNAVAILABLE: HTTP 401", 1, 0},
      {"empty success", {{204, ""}}, {renewed}, "protocol: invalid JSON: ", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in("access-old", "refresh-old");
    platform.script("POST /auth/change-password", c.change);
    platform.script("POST /auth/refresh", c.refresh.empty() ? std::vector<PlatformAnswer>{renewed} : c.refresh);
    auto r = change("old pw ", " new password");
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << r.error();
    } else {
      EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
    }
    auto changes = platform.calls_to("POST /auth/change-password");
    EXPECT_EQ(changes.size(), c.changes);
    EXPECT_EQ(platform.calls_to("POST /auth/refresh").size(), c.refreshes);
    if (!changes.empty()) {
      EXPECT_EQ(changes[0].body, R"({"current_password":"old pw ","new_password":" new password"})");
    }
  }
  platform.clear();
  EXPECT_EQ(change("   ", "x").error(), platform_api::kBlankPasswords);
  EXPECT_TRUE(platform.calls().empty());
}

TEST_F(Account, AChangeWithoutACachedTokenRenewsFirst) {
  // A remembered session from an earlier run: only the sealed refresh token.
  ASSERT_TRUE(core::write_secret_file(platform_api::kRefreshTokenFile, "refresh-from-disk"));
  platform.answer("POST /auth/refresh", 200, refresh_json("access-renewed", "refresh-next"));
  platform.answer("POST /auth/change-password", 200, "{}");
  ASSERT_TRUE(change().ok);
  EXPECT_EQ(platform.calls_to("POST /auth/change-password")[0].header("Authorization"), "Bearer access-renewed");

  // A renewal whose answer lacks a member stores and caches nothing.
  ASSERT_TRUE(core::write_secret_file(platform_api::kRefreshTokenFile, "refresh-again"));
  platform_api::AccessTokenCache empty;
  platform.answer("POST /auth/refresh", 200,
                  R"({"tokens":{"access_token":"a","refresh_token":"r","token_type":"B"}})");
  auto renewed = platform_api::refresh_access_token(empty);
  ASSERT_FALSE(renewed);
  EXPECT_NE(renewed.error().display().find("expires_in"), std::string::npos);
  EXPECT_FALSE(empty.get());
  EXPECT_EQ(*core::read_secret_file(platform_api::kRefreshTokenFile), std::optional<std::string>("refresh-again"));
}

TEST_F(Account, SignOutAlwaysEndsSignedOut) {
  const Json signed_out = Json::parse(R"({"state":"signed_out","message":"Sesión cerrada."})");
  sign_in("access-1", "refresh-1");
  platform.answer("POST /auth/logout", 500, "");
  auto out = f.run("account_logout");
  ASSERT_TRUE(out.ok) << out.error();
  EXPECT_EQ(out.value, signed_out);
  auto logouts = platform.calls_to("POST /auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].body, R"({"refresh_token":"refresh-1"})");
  EXPECT_FALSE(logouts[0].has_header("Authorization"));
  EXPECT_FALSE(fs::exists(token_file()));
  // Signed out: the change finds no token and no way to renew it.
  platform.clear();
  EXPECT_EQ(change().error(), platform_api::kSessionExpired);
  // Twice in a row: nothing to revoke, the same answer.
  EXPECT_EQ(f.run("account_logout").value, signed_out);
  EXPECT_TRUE(platform.calls().empty());

  // Offline, and with a refresh token that can't be unsealed: still signed out.
  sign_in("access-2", "refresh-2");
  { std::ofstream(token_file(), std::ios::binary | std::ios::trunc) << "not sealed"; }
  f.home.set_env("LUMANTO_API_BASE", "http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()));
  EXPECT_EQ(f.run("account_logout").value, signed_out);
  EXPECT_FALSE(fs::exists(token_file()));
  f.home.set_env("LUMANTO_API_BASE", platform.base());
  EXPECT_EQ(change().error(), platform_api::kSessionExpired);
  EXPECT_TRUE(platform.calls_to("POST /auth/change-password").empty());
}

TEST_F(Account, RegistrationAndResetPassTheirAnswersThrough) {
  platform.answer("POST /auth/register", 201,
                  std::string(R"({"user":{"id":")") + kUserId + R"(","email":"Ana@Example.com","email_verified":true}})");
  auto r = f.run("account_register", {{"email", " ana@example.com"}, {"password", " pw "}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.dump(), R"({"user":{"id":"6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab","email":"Ana@Example.com"}})");
  EXPECT_EQ(platform.calls_to("POST /auth/register")[0].body, R"({"email":" ana@example.com","password":" pw "})");
  EXPECT_FALSE(fs::exists(token_file()));

  const std::tuple<int, std::string, std::string> cases[] = {
      {409, R"({"code":"EMAIL_TAKEN","message":"ya está registrado"})", "EMAIL_TAKEN: ya está registrado"},
      {500, "", "SERVER_UNAVAILABLE: HTTP 500"},
      {200, "{}", "protocol: invalid JSON: missing field `user`"},
  };
  for (const auto& [status, body, text] : cases) {
    platform.answer("POST /auth/register", status, body);
    EXPECT_EQ(f.run("account_register", {{"email", "a"}, {"password", "b"}}).error(), text);
  }

  platform.answer("POST /auth/forgot-password", 200, "null");
  EXPECT_EQ(f.run("account_forgot_password", {{"email", ""}}).value, Json::parse(R"({"ok":true})"));
  EXPECT_EQ(platform.calls_to("POST /auth/forgot-password")[0].body, R"({"email":""})");
  platform.answer("POST /auth/forgot-password", 200, "");
  EXPECT_EQ(f.run("account_forgot_password", {{"email", "a"}}).error().rfind("protocol: invalid JSON: ", 0), 0u);
  EXPECT_EQ(f.run("account_login", {{"email", "a"}, {"password", "b"}}).error(),
            "invalid args `remember` for command `account_login`: command account_login missing required key remember");
}

TEST_F(Account, ALocalhostBaseReachesTheStandInAndAnUnusableOneStopsEveryCall) {
  const std::string localhost = "http://localhost:" + platform.base().substr(platform.base().rfind(':') + 1);
  f.home.set_env("LUMANTO_API_BASE", localhost);
  platform.answer("POST /auth/login", 200, login_json("a1", "r1"));
  ASSERT_TRUE(login(false).ok);
  platform.answer("POST /feedback", 200, R"({"id":"0d7e5a52-3f61-4c4b-9d0a-5c3b1f2e4a6d"})");
  EXPECT_EQ(f.run("submit_feedback", {{"category", "issue"}, {"message", "por localhost"}}).value["status"], "sent");
  platform.answer("GET /updates/desktop/latest", 200, "{}");
  EXPECT_EQ(f.run("updater_check").value["status"], "up_to_date");
  EXPECT_EQ(platform.calls_to("POST /auth/login").size(), 1u);
  EXPECT_EQ(platform.calls_to("POST /feedback")[0].header("Authorization"), "Bearer a1");
  EXPECT_EQ(platform.calls_to("GET /updates/desktop/latest").size(), 1u);

  // A base that can't be used: every call says so, none goes anywhere.
  platform.clear();
  const std::string typo = "http://api.lumanto.example/api/v1";
  f.home.set_env("LUMANTO_API_BASE", typo);
  const std::string why = "La dirección de la plataforma en LUMANTO_API_BASE no se puede usar: \"" + typo +
                          "\" usa http sin cifrar, que solo vale para 127.0.0.1, [::1] o localhost. Corrígela o "
                          "quítala para usar la plataforma.";
  EXPECT_EQ(login(true).error(), why);
  EXPECT_EQ(f.run("account_register", {{"email", "a"}, {"password", "b"}}).error(), why);
  EXPECT_EQ(f.run("account_forgot_password", {{"email", "a"}}).error(), why);
  EXPECT_EQ(change().error(), why);
  EXPECT_EQ(f.run("submit_feedback", {{"category", "issue"}, {"message", "con la base mal escrita"}}).error(), why);
  EXPECT_EQ(f.run("updater_check").error(), why);
  EXPECT_EQ(f.run("updater_get_status").value["status"], "up_to_date");
  EXPECT_EQ(f.run("list_pending_feedback").value, Json::array());
  EXPECT_FALSE(fs::exists(token_file()));
  EXPECT_TRUE(platform.calls().empty());
}

}  // namespace
}  // namespace lumanto
