// The chat-completion call against a scripted loopback stand-in: which answers
// move on to the second model, what the errors say, and what goes on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai_tools/ai_tools.h"
#include "chat_stand_in.h"
#include "core/groq_keys.h"
#include "support/temp_home.h"

namespace lumanto::ai_tools {
namespace {

using testkit::chat_answer;
using testkit::ScriptStep;

constexpr const char* kKey = "gsk_testkey0123456789WXYZ";
// The order in CHAT_MODELS is the order of asking: the first entry gets the first request, the
// second is the fallback.
const std::string kFirst(CHAT_MODELS[0]);
const std::string kSecond(CHAT_MODELS[1]);

// Calls `complete_chat` directly, without the dispatcher, with a stored key and the service's
// address taken from the environment.
class ChatCall : public ::testing::Test {
 protected:
  void SetUp() override {
    home.set_env("LUMANTO_AI_BASE", service.base_url());
    ASSERT_TRUE(core::store_groq_key(kKey));
  }
  std::vector<std::string> models_asked() const {
    std::vector<std::string> out;
    for (const auto& r : service.seen()) out.push_back(Json::parse(r.body).value("model", ""));
    return out;
  }
  // The fixed arguments show up again in the exact body that a test below compares, so a change
  // here has to be made there too.
  core::Result<std::string> call() { return complete_chat(client, {{"system", "S"}, {"user", "U"}}, 0.55f, 2500); }

  testkit::TempHome home;
  testkit::ChatStandIn service;
  // One client for the whole test, which is what lets later calls find an open connection.
  // Declared last, it is destroyed before the service it talks to.
  core::ChatClient client;
};

// A script for the service and what must come of it: the answer or error, and the models asked, in
// order.
struct FallbackCase {
  const char* name;
  std::vector<ScriptStep> script;
  // Exactly the answer, or the error's display text; `prefix` compares the start only.
  bool ok;
  std::string expected;
  bool prefix;
  std::vector<std::string> models;
};

TEST_F(ChatCall, MovesOnOnlyAfterRateLimitsServerErrorsTransportAndBlankAnswers) {
  // A rate limit, a server error, a lost connection or an answer without usable text leads to the
  // second model, and if that fails too, its error is the one shown ("second down"). Content that
  // is a number and an empty `choices` list count as no text. 400, 401, 499 and a 200 that isn't
  // JSON end the call. In the case with nobody listening the second attempt reaches no service, so
  // only the first model is on record.
  const std::vector<FallbackCase> cases = {
      {"429 then 200", {{429, "slow down"}, {200, chat_answer("\n  hola  \n")}}, true, "hola", false, {kFirst, kSecond}},
      {"401 ends at once", {{401, R"({"error":{"message":"Invalid API Key"}})"}}, false,
       R"(Groq error 401 Unauthorized: {"error":{"message":"Invalid API Key"}})", false, {kFirst}},
      {"503 twice", {{503, "first down"}, {503, "second down"}}, false,
       "Groq error 503 Service Unavailable: second down", false, {kFirst, kSecond}},
      {"500 then nobody listening", {{500, "oops", {}, {}, /*close_after=*/true}}, false, "Groq red: ", true, {kFirst}},
      {"blank content twice", {{200, chat_answer(" \n\t ")}, {200, chat_answer("")}}, false, "Respuesta Groq vacía",
       false, {kFirst, kSecond}},
      {"content not a string, then an answer",
       {{200, R"({"choices":[{"message":{"content":5}}]})"}, {200, chat_answer("b")}}, true, "b", false,
       {kFirst, kSecond}},
      {"no choices, then an answer", {{200, R"({"choices":[]})"}, {200, chat_answer("c")}}, true, "c", false,
       {kFirst, kSecond}},
      {"200 that is not JSON ends at once", {{200, "<html>busy</html>"}}, false, "Groq JSON: ", true, {kFirst}},
      {"body that is not UTF-8", {{400, "clave \xE9 mala \xFF"}}, false,
       "Groq error 400 Bad Request: clave \xEF\xBF\xBD mala \xEF\xBF\xBD", false, {kFirst}},
      {"status without a reason phrase", {{499, ""}}, false, "Groq error 499 <unknown status code>: ", false, {kFirst}},
      {"answer kept as sent inside", {{200, chat_answer("  **uno**\n\n\"dos\"  ")}}, true, "**uno**\n\n\"dos\"", false,
       {kFirst}},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case: one of them stops its listener, and the list of requests must
    // hold this case's only.
    testkit::ChatStandIn fresh;
    home.set_env("LUMANTO_AI_BASE", fresh.base_url());
    fresh.script(c.script);
    auto result = call();
    ASSERT_EQ(result.has_value(), c.ok) << (result ? *result : result.error().display());
    std::string got = result ? *result : result.error().display();
    if (c.prefix) {
      EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got;
      EXPECT_GT(got.size(), c.expected.size()) << "the transport or parser text is missing";
    } else {
      EXPECT_EQ(got, c.expected);
    }
    std::vector<std::string> models;
    for (const auto& r : fresh.seen()) models.push_back(Json::parse(r.body).value("model", ""));
    EXPECT_EQ(models, c.models);
  }
}

TEST_F(ChatCall, SendsOneExactRequestPerModelOverOneConnection) {
  service.script({{429, "later", {}, {}, false, /*keep_alive=*/true}, {200, chat_answer("ok")}});
  ASSERT_TRUE(call());
  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].path, "/openai/v1/chat/completions");
    EXPECT_EQ(seen[i].header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
    // Compared as text, so the order of the fields counts as well. The temperature is a float
    // widened to double: 0.55f is written as 0.550000011920929.
    EXPECT_EQ(seen[i].body, R"({"model":")" + std::string(CHAT_MODELS[i]) +
                                R"(","messages":[{"role":"system","content":"S"},{"role":"user","content":"U"}],)"
                                R"("temperature":0.550000011920929,"max_tokens":2500})");
  }
  // One client: the second attempt rides the first one's connection.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
}

TEST_F(ChatCall, LaterCallsRideTheConnectionAnEarlierOneLeftOpen) {
  const bool keep = true;
  service.script({{200, chat_answer("a"), {}, {}, false, keep}, {200, chat_answer("b"), {}, {}, false, keep},
                  {200, chat_answer("c")}});
  for (const char* expected : {"a", "b", "c"}) {
    auto r = call();
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, expected);
  }
  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
  EXPECT_EQ(seen[1].remote_port, seen[2].remote_port);
}

TEST_F(ChatCall, NeverFollowsARedirectToAnotherOrigin) {
  testkit::ChatStandIn elsewhere;
  // A 307 keeps the method and the body, so a client that followed it would post the whole prompt
  // again at the other address.
  service.script({{307, "", {{"Location", elsewhere.base_url() + "/openai/v1/chat/completions"}}}});
  auto result = call();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "Groq error 307 Temporary Redirect: ");
  EXPECT_TRUE(elsewhere.seen().empty()) << "the key and the prompt left for another origin";
}

TEST_F(ChatCall, EachRequestHasItsOwnTimeLimit) {
  service.script({{200, chat_answer("late"), {}, std::chrono::milliseconds(1500)},
                  {200, chat_answer("late"), {}, std::chrono::milliseconds(1500)}});
  auto started = std::chrono::steady_clock::now();
  // The limit of 300 ms is far below the 1500 ms the service takes, so both attempts run out of
  // time and both still reach the service.
  auto result = complete_chat(client, {{"system", "S"}, {"user", "U"}}, 0.3f, 10, std::chrono::milliseconds(300));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display().rfind("Groq red: ", 0), 0u) << result.error().display();
  EXPECT_EQ(service.seen().size(), 2u);
  // Below the 1500 ms of a single answer, so neither attempt can have waited for its answer to
  // arrive.
  EXPECT_LT(took, std::chrono::milliseconds(1400));
}

// A service that never answers, or drips its answer a byte at a time, holds
// the whole call (the second model included) to the one request's time.
TEST_F(ChatCall, TheWholeCallEndsWithinOneRequestsTime) {
  httplib::Server silent;
  silent.Post(".*", [](const httplib::Request&, httplib::Response& res) {
    // Sends a blank every 100 ms without an end. Each byte is fresh activity, so a limit on
    // silence alone would not stop it; only a limit on the total time does.
    res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return sink.write(" ", 1);
    });
  });
  int port = silent.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { silent.listen_after_bind(); });
  home.set_env("LUMANTO_AI_BASE", "http://127.0.0.1:" + std::to_string(port));
  auto started = std::chrono::steady_clock::now();
  auto result = complete_chat(client, {{"system", "S"}, {"user", "U"}}, 0.3f, 10, std::chrono::milliseconds(1200));
  auto took = std::chrono::steady_clock::now() - started;
  // Stop and join come before the checks: an ASSERT that failed first would leave the test with
  // the thread still joinable, which ends the whole program.
  silent.stop();
  serving.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display().rfind("Groq red: ", 0), 0u) << result.error().display();
  // A full 1200 ms for each of the two models would take 2400 ms, so a time under 2000 shows that
  // they share one limit.
  EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST_F(ChatCall, WithoutAKeyNothingIsSent) {
  // SetUp has stored a key for every test of this fixture, so it has to be removed here first.
  ASSERT_TRUE(delete_groq_key());
  auto result = call();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "Validation: Clave Groq no configurada. Conéctala en Configuración → Inteligencia artificial.");
  EXPECT_TRUE(service.seen().empty());
}

}  // namespace
}  // namespace lumanto::ai_tools
