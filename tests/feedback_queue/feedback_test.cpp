// Feedback through the dispatcher against a loopback platform: the payload,
// the byte limits, which failures queue it, the list, and the later resend as
// the platform goes down and comes back.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/connectivity.h"
#include "core/database.h"
#include "core/folders.h"
#include "feedback_queue/feedback_queue.h"
#include "support/dispatch_fixture.h"
#include "support/platform_stand_in.h"

namespace lumanto {
namespace {

constexpr const char* kSentId = "0d7e5a52-3f61-4c4b-9d0a-5c3b1f2e4a6d";
constexpr const char* kAna = "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab";
constexpr const char* kBeto = "11111111-2222-4333-8444-555555555555";

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string login_json(const std::string& user, const std::string& access) {
  return R"({"tokens":{"access_token":")" + access +
         R"(","refresh_token":"r","expires_in":3600,"token_type":"Bearer"},"user":{"id":")" + user +
         R"(","email":"u@example.com","email_verified":true}})";
}

// The stored row's next try, read from the table itself.
std::int64_t next_retry_at(const std::string& local_id) {
  auto db = core::open_database();
  EXPECT_TRUE(db);
  auto st = db->prepare("SELECT next_retry_at FROM pending_feedback WHERE local_id = ?1");
  st->bind(1, local_id);
  EXPECT_TRUE(*st->step());
  return st->int64(0);
}

// Polls `done` until it holds or `limit` passes.
template <class F>
bool wait_until(F done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

class Feedback : public ::testing::Test {
 protected:
  void SetUp() override {
    f.home.set_env("LUMANTO_API_BASE", platform.base());
    platform.answer("POST /feedback", 201, std::string(R"({"id":")") + kSentId + R"(","extra":1})");
    platform.answer("GET /health", 200, "{}");
    // The resender's first step plans what a last run left; on a loaded
    // machine it could otherwise run just after a test's first row is
    // written, before the hold a queued row puts on the queue.
    f.state.feedback_resend->trigger().wait();
  }
  testkit::CallResult submit(Json args) { return f.run("submit_feedback", std::move(args)); }
  Json submit_ok(Json args) {
    auto r = submit(std::move(args));
    EXPECT_TRUE(r.ok) << r.error();
    return r.value;
  }
  Json pending() {
    auto r = f.run("list_pending_feedback");
    EXPECT_TRUE(r.ok) << r.error();
    return r.value;
  }
  void go_down() { platform.answer("POST /feedback", 503, "<html>mantenimiento</html>"); }

  testkit::PlatformStandIn platform;
  testkit::DispatchFixture f;
};

TEST_F(Feedback, ThePayloadCarriesEveryMemberInOrder) {
  Json sent = submit_ok({{"category", "issue"},
                         {"message", "  \n El PDF no abre \t"},
                         {"wantResponse", true},
                         {"diagnosticsConsent", true},
                         {"currentScreen", "settings.feedback"}});
  EXPECT_EQ(sent, Json::parse(std::string(R"({"status":"sent","id":")") + kSentId + "\"}"));
  auto calls = platform.calls_to("POST /feedback");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body,
            R"({"category":"issue","message":"El PDF no abre","contact_email":null,"want_response":true,)"
            R"("installation_id":null,"app_version":"1.0.0","platform":"linux","locale":null,)"
            R"("current_screen":"settings.feedback","diagnostics_consent":true,)"
            R"("diagnostics_metadata":{"architecture":")" +
                platform_api::machine_architecture() + R"("}})");
  EXPECT_FALSE(calls[0].has_header("Authorization"));

  platform.clear();
  submit_ok({{"category", "other"}, {"message", "diez bytes"}, {"diagnosticsConsent", false}});
  EXPECT_EQ(platform.calls_to("POST /feedback")[0].body,
            R"({"category":"other","message":"diez bytes","contact_email":null,"want_response":null,)"
            R"("installation_id":null,"app_version":"1.0.0","platform":"linux","locale":null,)"
            R"("current_screen":null,"diagnostics_consent":false,"diagnostics_metadata":null})");

  // Signed in: the access token goes along.
  f.state.access_token->cache("access-xyz");
  platform.clear();
  submit_ok({{"category", "other"}, {"message", "con sesión abierta"}});
  EXPECT_EQ(platform.calls_to("POST /feedback")[0].header("Authorization"), "Bearer access-xyz");
}

TEST_F(Feedback, TheTrimmedMessageIsCountedInBytes) {
  std::string enyes;
  for (int i = 0; i < 2501; ++i) enyes += "ñ";
  const std::pair<std::string, bool> cases[] = {
      {"123456789", false},
      {"  123456789 \n", false},
      {"1234567890", true},
      {"ñññññ", true},
      {enyes, false},
      {enyes.substr(2), true},
  };
  for (const auto& [message, accepted] : cases) {
    SCOPED_TRACE(message.size());
    auto r = submit({{"category", "suggestion"}, {"message", message}});
    EXPECT_EQ(r.ok, accepted) << r.error();
    if (!accepted) {
      EXPECT_EQ(r.error(), "Validation: FEEDBACK_INVALID");
    }
  }
  EXPECT_EQ(platform.calls_to("POST /feedback").size(), 3u);
  EXPECT_EQ(submit({{"message", "1234567890"}}).error(),
            "invalid args `category` for command `submit_feedback`: command submit_feedback missing required key "
            "category");
  EXPECT_TRUE(pending().empty());
}

TEST_F(Feedback, OnlyAnUnreachablePlatformQueues) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // empty: queued
  };
  const Case cases[] = {
      {"HTML error page", 503, "<html>down</html>", ""},
      {"service code", 500, R"({"code":"SERVER_UNAVAILABLE","message":"m"})", ""},
      {"refused", 422, R"({"code":"FEEDBACK_INVALID","message":"muy corto"})", "FEEDBACK_INVALID: muy corto"},
      {"no id", 200, "{}", "protocol: invalid JSON: missing field `id`"},
      {"id that is no UUID", 200, R"({"id":"7"})", "protocol: invalid JSON: "},
  };
  std::size_t queued = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.answer("POST /feedback", c.status, c.body);
    auto r = submit({{"category", "issue"}, {"message", "mensaje de prueba"}});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error();
      EXPECT_EQ(r.value["status"], "pending");
      EXPECT_EQ(r.value["local_id"].get<std::string>().size(), 36u);
      EXPECT_EQ(r.value["message"], "Sin conexión. El feedback se enviará más tarde.");
      ++queued;
    } else {
      EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
    }
    EXPECT_EQ(pending().size(), queued);
  }
  f.home.set_env("LUMANTO_API_BASE", "http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()));
  Json offline = submit_ok({{"category", "issue"}, {"message", "sin red ninguna"}});
  Json list = pending();
  ASSERT_EQ(list.size(), 3u);
  const Json& newest = list[0];
  EXPECT_EQ(newest["local_id"], offline["local_id"]);
  EXPECT_EQ(newest["retry_count"], 0);
  EXPECT_EQ(newest["status"], "pending");
  EXPECT_TRUE(newest["last_error_code"].is_null());
  ASSERT_TRUE(newest["payload_json"].is_string());
  EXPECT_EQ(Json::parse(newest["payload_json"].get<std::string>())["message"], "sin red ninguna");
  EXPECT_EQ(std::vector<std::string>({"local_id", "payload_json", "created_at", "retry_count", "status",
                                      "last_error_code"}),
            [&] {
              std::vector<std::string> keys;
              for (auto& [k, v] : newest.items()) keys.push_back(k);
              return keys;
            }());

  EXPECT_TRUE(f.run("delete_pending_feedback", {{"localId", "not-stored"}}).value.is_null());
  EXPECT_TRUE(f.run("delete_pending_feedback", {{"localId", offline["local_id"]}}).value.is_null());
  EXPECT_EQ(pending().size(), 2u);
}

TEST_F(Feedback, QueuedFeedbackIsSentOldestFirstWhenThePlatformIsBack) {
  go_down();
  Json first = submit_ok({{"category", "issue"}, {"message", "el primero en la cola"}});
  Json second = submit_ok({{"category", "issue"}, {"message", "el segundo en la cola"}});
  ASSERT_EQ(first["status"], "pending");
  std::vector<std::string> stored;
  for (auto& row : pending()) stored.push_back(row["payload_json"]);

  // Still down at the first verdict: one try, then a wait before the next.
  platform.clear();
  f.state.connectivity->probe(nullptr);
  // The row is marked before its post goes out: wait for the post's answer too.
  ASSERT_TRUE(wait_until([&] {
    Json rows = pending();
    return rows[1]["retry_count"] == 1 && rows[1]["last_error_code"] == "SERVER_UNAVAILABLE";
  }, std::chrono::seconds(10)));
  ASSERT_EQ(platform.calls_to("POST /feedback").size(), 1u);
  EXPECT_EQ(platform.calls_to("POST /feedback")[0].body, stored[1]);
  Json rows = pending();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["retry_count"], 1);
  EXPECT_EQ(rows[1]["last_error_code"], "SERVER_UNAVAILABLE");
  EXPECT_EQ(rows[1]["status"], "pending");

  // Back up: the rows that are due go in order; the other waits its turn.
  platform.answer("POST /feedback", 200, std::string(R"({"id":")") + kSentId + "\"}");
  platform.clear();
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto due_later = feedback_queue::resend_pending_feedback(*f.state.access_token, now.count());
  ASSERT_TRUE(due_later);
  EXPECT_EQ(due_later->sent, 1);
  EXPECT_EQ(platform.calls_to("POST /feedback")[0].body, stored[0]);
  auto all = feedback_queue::resend_pending_feedback(
      *f.state.access_token, now.count() + feedback_queue::resend_backoff_seconds(1));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->sent, 1);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(platform.calls_to("POST /feedback").size(), 2u);

  // A row the platform refuses is kept as failed and not sent again.
  go_down();
  submit_ok({{"category", "issue"}, {"message", "rechazado más tarde"}});
  platform.answer("POST /feedback", 422, R"({"code":"FEEDBACK_INVALID","message":"no"})");
  auto refused = feedback_queue::resend_pending_feedback(*f.state.access_token, now.count() + 10);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->failed, 1);
  Json failed = pending();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["status"], "failed");
  EXPECT_EQ(failed[0]["last_error_code"], "FEEDBACK_INVALID");
  platform.clear();
  EXPECT_EQ(feedback_queue::resend_pending_feedback(*f.state.access_token, now.count() + 99999)->sent, 0);
  EXPECT_TRUE(platform.calls_to("POST /feedback").empty());
}

TEST_F(Feedback, ResendStartsOnlyOnAChangeToOnline) {
  go_down();
  submit_ok({{"category", "issue"}, {"message", "esperando conexión"}});
  platform.answer("POST /feedback", 200, std::string(R"({"id":")") + kSentId + "\"}");
  platform.clear();
  f.state.feedback_resend->connection_changed(false).wait();
  EXPECT_TRUE(platform.calls_to("POST /feedback").empty());
  f.state.feedback_resend->connection_changed(true).wait();
  EXPECT_EQ(platform.calls_to("POST /feedback").size(), 1u);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(feedback_queue::resend_backoff_seconds(1), 30);
  EXPECT_EQ(feedback_queue::resend_backoff_seconds(3), 120);
  EXPECT_EQ(feedback_queue::resend_backoff_seconds(40), 3600);
}

TEST_F(Feedback, QueuedFeedbackGoesOutWhenItsNextTryComesDueWhileOnline) {
  f.state.connectivity->probe(nullptr);
  // The first verdict's pass is over before anything is queued (one more
  // over the empty queue changes nothing).
  f.state.feedback_resend->trigger().wait();
  ASSERT_EQ(f.state.connectivity->snapshot().state, app::ConnectivityState::Online);
  const std::string sent = std::string(R"({"id":")") + kSentId + "\"}";
  platform.script("POST /feedback",
                  {{503, "<html>ocupado</html>", "text/html"}, {503, "<html>ocupado</html>", "text/html"}, {200, sent}});
  Json queued = submit_ok({{"category", "issue"}, {"message", "enviado sin reiniciar"}});
  ASSERT_EQ(queued["status"], "pending");
  const std::string id = queued["local_id"];
  const std::int64_t created = pending()[0]["created_at"];

  // The failed send was its first try: the next one waits the first back-off.
  ASSERT_TRUE(wait_until([&] { return platform.calls_to("POST /feedback").size() >= 2; }, std::chrono::seconds(60)));
  const std::int64_t first_resend = unix_seconds();
  EXPECT_GE(first_resend, created + feedback_queue::resend_backoff_seconds(1));
  EXPECT_LE(first_resend, created + feedback_queue::resend_backoff_seconds(1) + 5);
  ASSERT_TRUE(wait_until([&] { return pending()[0]["retry_count"] == 1; }, std::chrono::seconds(10)));
  const std::int64_t due = next_retry_at(id);
  EXPECT_GE(due, first_resend + feedback_queue::resend_backoff_seconds(1) - 1);

  // The platform answers again: sent when that row comes due, same run.
  ASSERT_TRUE(wait_until([&] { return pending().empty(); }, std::chrono::seconds(90)));
  EXPECT_LE(unix_seconds(), due + 5);
  EXPECT_GE(unix_seconds(), due);
  EXPECT_EQ(platform.calls_to("POST /feedback").size(), 3u);
}

TEST_F(Feedback, EachRowIsResentUnderTheIdentityItWasWrittenWith) {
  // Each sign-in starts a pass, which tries the oldest row it may send.
  auto sign_in = [&](const char* user, const std::string& token) {
    const auto tried = platform.calls_to("POST /feedback").size();
    platform.answer("POST /auth/login", 200, login_json(user, token));
    auto r = f.run("account_login", {{"email", "u@example.com"}, {"password", "pw"}, {"remember", false}});
    ASSERT_TRUE(r.ok) << r.error();
    ASSERT_TRUE(
        wait_until([&] { return platform.calls_to("POST /feedback").size() > tried; }, std::chrono::seconds(10)));
  };
  go_down();
  submit_ok({{"category", "issue"}, {"message", "escrito sin sesión"}});
  sign_in(kAna, "token-de-ana");
  submit_ok({{"category", "issue"}, {"message", "escrito por Ana"}});
  sign_in(kBeto, "token-de-beto");
  submit_ok({{"category", "issue"}, {"message", "escrito por Beto"}});

  // No token is kept with a row: only whose it is.
  for (auto& row : pending()) EXPECT_EQ(row["payload_json"].get<std::string>().find("token-de"), std::string::npos);
  {
    std::ifstream in(*core::roaming_data_dir() / core::kDatabaseFileName, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().find("token-de"), std::string::npos);
  }

  // Beto signed in: his row goes with his token, the signed-out one with
  // none, and Ana's waits for her.
  platform.answer("POST /feedback", 200, std::string(R"({"id":")") + kSentId + "\"}");
  platform.clear();
  f.state.feedback_resend->trigger().wait();
  auto header_of = [&](const std::string& message) -> std::optional<std::string> {
    for (auto& c : platform.calls_to("POST /feedback"))
      if (Json::parse(c.body)["message"] == message) return c.header("Authorization");
    return std::nullopt;
  };
  EXPECT_EQ(header_of("escrito sin sesión"), "");
  EXPECT_EQ(header_of("escrito por Beto"), "Bearer token-de-beto");
  EXPECT_EQ(header_of("escrito por Ana"), std::nullopt);
  Json left = pending();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(Json::parse(left[0]["payload_json"].get<std::string>())["message"], "escrito por Ana");

  // Signed out, nobody's token goes; Ana's sign-in sends hers.
  ASSERT_TRUE(f.run("account_logout").ok);
  platform.clear();
  f.state.feedback_resend->trigger().wait();
  EXPECT_TRUE(platform.calls_to("POST /feedback").empty());
  sign_in(kAna, "token-de-ana-otra-vez");
  EXPECT_EQ(header_of("escrito por Ana"), "Bearer token-de-ana-otra-vez");
  EXPECT_TRUE(wait_until([&] { return pending().empty(); }, std::chrono::seconds(10)));
}

// Signed in as Ana with her session remembered, two rows queued while the
// platform was down; the access token has since passed its lifetime.
class ExpiredToken : public Feedback {
 protected:
  void SetUp() override {
    Feedback::SetUp();
    platform.answer("POST /auth/login", 200, login_json(kAna, "token-de-ana"));
    auto r = f.run("account_login", {{"email", "ana@example.com"}, {"password", "pw"}, {"remember", true}});
    ASSERT_TRUE(r.ok) << r.error();
    go_down();
    for (const char* message : {"primera de Ana", "segunda de Ana"})
      ids.push_back(submit_ok({{"category", "issue"}, {"message", message}})["local_id"]);
    platform.clear();
  }
  static constexpr const char* kStale = R"({"code":"UNAUTHORIZED","message":"token vencido"})";
  std::string key_of(const testkit::PlatformCall& c) { return c.header("Idempotency-Key"); }
  std::string message_of(const testkit::PlatformCall& c) { return Json::parse(c.body)["message"]; }
  std::vector<std::string> ids;
};

TEST_F(ExpiredToken, AResendRefusedForAStaleTokenRenewsItOnceAndGoes) {
  const std::string created = std::string(R"({"id":")") + kSentId + "\"}";
  platform.script("POST /feedback", {{401, kStale}, {201, created}});
  platform.answer("POST /auth/refresh", 200,
                  R"({"tokens":{"access_token":"token-renovado","refresh_token":"r2","expires_in":3600,"token_type":"Bearer"}})");
  f.state.feedback_resend->trigger().wait();

  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(platform.calls_to("POST /auth/refresh").size(), 1u);
  auto posts = platform.calls_to("POST /feedback");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer token-de-ana");
  EXPECT_EQ(posts[1].header("Authorization"), "Bearer token-renovado");
  EXPECT_EQ(posts[2].header("Authorization"), "Bearer token-renovado");
  // The refused post and its retry are one feedback: the same key.
  EXPECT_EQ(message_of(posts[0]), "primera de Ana");
  EXPECT_EQ(message_of(posts[1]), "primera de Ana");
  EXPECT_EQ(key_of(posts[0]), ids[0]);
  EXPECT_EQ(key_of(posts[1]), ids[0]);
  EXPECT_EQ(key_of(posts[2]), ids[1]);
}

TEST_F(ExpiredToken, ARefusedRenewalKeepsTheRowsPendingUntilTheirSenderSignsIn) {
  platform.answer("POST /feedback", 401, kStale);
  platform.answer("POST /auth/refresh", 401, R"({"code":"AUTH_SESSION_EXPIRED","message":"vencida"})");
  f.state.feedback_resend->trigger().wait();

  Json rows = pending();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_EQ(row["status"], "pending") << row.dump();
  // One try for the sender in that pass: the other row waits without one.
  EXPECT_EQ(platform.calls_to("POST /auth/refresh").size(), 1u);
  EXPECT_EQ(platform.calls_to("POST /feedback").size(), 1u);

  // Ana signs in again: both go, with her new token and their own keys.
  const std::string created = std::string(R"({"id":")") + kSentId + "\"}";
  platform.answer("POST /feedback", 201, created);
  platform.answer("POST /auth/login", 200, login_json(kAna, "token-de-ana-otra-vez"));
  platform.clear();
  ASSERT_TRUE(f.run("account_login", {{"email", "ana@example.com"}, {"password", "pw"}, {"remember", true}}).ok);
  ASSERT_TRUE(wait_until([&] { return pending().empty(); }, std::chrono::seconds(30)));
  std::vector<std::string> keys;
  for (const auto& c : platform.calls_to("POST /feedback")) {
    EXPECT_EQ(c.header("Authorization"), "Bearer token-de-ana-otra-vez");
    keys.push_back(key_of(c));
  }
  EXPECT_EQ(keys, ids);
}

// The platform has the post but answers only after the program gave up on
// it: the feedback is queued, and its resend carries the key of that first
// post, so the platform can tell it is the same feedback.
TEST_F(Feedback, APostThePlatformHoldsPastTheTimeoutGoesAgainUnderTheSameKey) {
  const std::string created = std::string(R"({"id":")") + kSentId + "\"}";
  platform.script("POST /feedback", {{201, created, "application/json", "", true}, {201, created}});
  Json queued = submit_ok({{"category", "issue"}, {"message", "la plataforma tarda"}});
  ASSERT_EQ(queued["status"], "pending");
  platform.release_held();
  f.state.feedback_resend->trigger().wait();
  EXPECT_TRUE(pending().empty());
  auto posts = platform.calls_to("POST /feedback");
  ASSERT_EQ(posts.size(), 2u);
  for (const auto& c : posts) EXPECT_EQ(c.header("Idempotency-Key"), queued["local_id"]);
}

// A run killed while the platform holds its resend: the row was marked as
// tried before the post, and the next run's post carries the same key.
TEST_F(Feedback, AKillDuringTheResendLeavesTheRowMarkedAndTheNextPostCarriesTheSameKey) {
  go_down();
  Json queued = submit_ok({{"category", "issue"}, {"message", "matado a mitad del envío"}});
  const std::string id = queued["local_id"];
  const std::string created = std::string(R"({"id":")") + kSentId + "\"}";
  platform.script("POST /feedback", {{201, created, "application/json", "", true}, {201, created}});
  platform.clear();

  const char* argv[] = {LUMANTO_RESEND_ONCE, nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  const bool posted = wait_until([&] { return !platform.calls_to("POST /feedback").empty(); }, std::chrono::seconds(60));
  // The platform has the post and holds its answer: the row already says it was tried.
  if (posted) {
    EXPECT_EQ(pending()[0]["retry_count"], 1);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(posted) << "the resend never posted";
  ASSERT_TRUE(WIFSIGNALED(status));
  platform.release_held();
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0]["status"], "pending");

  f.state.feedback_resend->trigger().wait();
  EXPECT_TRUE(pending().empty());
  auto posts = platform.calls_to("POST /feedback");
  ASSERT_EQ(posts.size(), 2u);
  for (const auto& c : posts) EXPECT_EQ(c.header("Idempotency-Key"), id);
}

TEST_F(Feedback, AnUnusableBaseQueuesNothingAndSendsNothing) {
  go_down();
  submit_ok({{"category", "issue"}, {"message", "en cola antes del cambio"}});
  platform.clear();
  f.home.set_env("LUMANTO_API_BASE", "http://plataforma.example/api/v1");
  auto r = submit({{"category", "issue"}, {"message", "con una base equivocada"}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error(),
            "La dirección de la plataforma en LUMANTO_API_BASE no se puede usar: \"http://plataforma.example/api/v1\" "
            "usa http sin cifrar, que solo vale para 127.0.0.1, [::1] o localhost. Corrígela o quítala para usar la "
            "plataforma.");
  // The queued row is neither sent elsewhere nor given up.
  auto pass = feedback_queue::resend_pending_feedback(*f.state.access_token, unix_seconds() + 99999,
                                                      feedback_queue::ResendScope::All);
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->sent + pass->deferred + pass->failed, 0);
  Json rows = pending();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["status"], "pending");
  EXPECT_TRUE(platform.calls().empty());
}

}  // namespace
}  // namespace lumanto
