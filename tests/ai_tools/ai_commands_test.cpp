// The six AI commands through the dispatcher, against a loopback stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "ai_tools/ai_tools.h"
#include "app/connectivity.h"
#include "chat_stand_in.h"
#include "core/chat_client.h"
#include "core/groq_keys.h"
#include "core/text.h"
#include "support/dispatch_fixture.h"
#include "support/log_capture.h"

namespace lumanto {
namespace {

using testkit::chat_answer;

// The tail matters: the tests below expect `abcd` as the visible end of the masked key.
constexpr const char* kKey = "gsk_commandkey0123456789abcd";

// Gives each test its own scripted service and its own dispatcher, so stored keys, connection
// records and recorded requests start empty.
class AiCommands : public ::testing::Test {
 protected:
  // The service is a member and already has its port here, so the address is in place before a
  // test runs its first command.
  void SetUp() override { f.home.set_env("LUMANTO_AI_BASE", service.base_url()); }

  // Puts the record under the `request` key, the one argument the dispatcher looks for in
  // `run_ai_tool`.
  Json run_request(Json request) { return Json::object({{"request", std::move(request)}}); }
  void save_key() {
    // A failed ASSERT leaves only this helper, not the test that called it. The test would go on
    // without a key, and its later checks would fail too.
    auto saved = f.run("save_groq_key", {{"apiKey", kKey}});
    ASSERT_TRUE(saved.ok) << saved.error();
  }
  Json status() {
    auto s = f.run("get_groq_status");
    EXPECT_TRUE(s.ok) << s.error();
    return s.value;
  }

  // Declared before `f`, so it is destroyed after it: the service still listens while the
  // dispatcher shuts down.
  testkit::ChatStandIn service;
  testkit::DispatchFixture f;
};

TEST_F(AiCommands, RequestsThatDontReadAreRefusedBeforeAnyWork) {
  // With a key stored, a refusal can't be the missing-key error and must come from reading the
  // arguments.
  save_key();
  // A missing field, a fraction where a whole number belongs, and a null where text belongs. The
  // second shows that 5.5 is refused and not rounded to 5.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"options":{"text":"hola"}})", "missing field `slug`"},
      {R"({"slug":"prompt-generator","options":{"topic":"t","count":5.5}})",
       "invalid type: floating point `5.5`, expected u32"},
      {R"({"slug":"text-summarizer","options":{"text":null}})", "invalid type: null, expected a string"},
  };
  for (const auto& [request, why] : cases) {
    SCOPED_TRACE(request);
    auto r = f.run("run_ai_tool", run_request(Json::parse(request)));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error(), std::string("invalid args `request` for command `run_ai_tool`: ") + why);
  }
  // Without the argument itself the text names the missing key of the command, not a field inside
  // the record.
  auto missing = f.run("run_ai_tool", Json::object());
  EXPECT_EQ(missing.error(),
            "invalid args `request` for command `run_ai_tool`: command run_ai_tool missing required key request");
  EXPECT_TRUE(service.seen().empty());
}

TEST_F(AiCommands, AMissingInputIsReportedBeforeAMissingKeyAndNothingIsSent) {
  // No key is stored in this test, so each error shows which check comes first: here the missing
  // text wins over the missing key.
  auto no_text = f.run("run_ai_tool", run_request({{"slug", "text-summarizer"}}));
  EXPECT_EQ(no_text.error(), "Validation: Pega el texto a resumir");
  // Slugs are matched with their case: `Text-Summarizer` is unknown although `text-summarizer`
  // exists.
  auto unknown = f.run("run_ai_tool", run_request({{"slug", "Text-Summarizer"}}));
  EXPECT_EQ(unknown.error(), "Validation: Herramienta de IA desconocida: Text-Summarizer");
  // Slug and text are both good this time, so the run gets as far as the key check.
  auto no_key = f.run("run_ai_tool", run_request({{"slug", "text-summarizer"}, {"options", {{"text", "x"}}}}));
  EXPECT_EQ(no_key.error(),
            "Validation: Clave Groq no configurada. Conéctala en Configuración → Inteligencia artificial.");
  EXPECT_TRUE(service.seen().empty());
}

TEST_F(AiCommands, RunAiToolAnswersTheTextAndLogsNoKeyPromptOrAnswer) {
  testkit::LogCapture log;
  save_key();
  // One step per run: the padded answer for the chatbot, then the refusal for the humanizer. A 401
  // ends a run at the first model, so it uses up one step only.
  service.script({{200, chat_answer("  respuesta-secreta-42  ")}, {401, "cuerpo-del-servicio"}});
  auto r = f.run("run_ai_tool", run_request({{"slug", "ai-chatbot"}, {"options", {{"text", " pregunta-privada "}}}}));
  ASSERT_TRUE(r.ok) << r.error();
  // The blanks around the scripted answer are gone. The user's message is trimmed the same way
  // before it is sent, as the check on `messages[1]` shows.
  EXPECT_EQ(r.value, Json::object({{"text", "respuesta-secreta-42"}}));
  auto sent = Json::parse(service.seen().at(0).body);
  ASSERT_EQ(sent["messages"].size(), 2u);
  EXPECT_EQ(sent["messages"][1], Json::object({{"role", "user"}, {"content", "pregunta-privada"}}));

  auto refused = f.run("run_ai_tool", run_request({{"slug", "text-humanizer"}, {"options", {{"text", "otro"}}}}));
  EXPECT_EQ(refused.error(), "Groq error 401 Unauthorized: cuerpo-del-servicio");
  std::string written = log.text();
  // `commandkey` is the middle of kKey, so a log line holding only a part of the key is caught as
  // well. `otro` is the prompt of the refused run, which covers the failure path.
  for (const char* secret : {kKey, "commandkey", "pregunta-privada", "respuesta-secreta-42", "otro"})
    EXPECT_EQ(written.find(secret), std::string::npos) << secret << " reached the log";
}

// A service that answers a refusal with the whole request in its body (a
// user's document in megabytes): the error text keeps a short start of it,
// the log none, and a word of it can't pass for the host's own text.
TEST_F(AiCommands, AnErrorBodyThatEchoesTheRequestIsCutAndNeverLogged) {
  testkit::LogCapture log;
  save_key();
  // The two-byte ñ recurs through the text, so a cut made at an arbitrary byte could split one;
  // the UTF-8 check below would notice.
  std::string document = "documento-privado clave ";
  while (document.size() < 29'000) document += "texto del usuario ñ ";
  std::string echo = "<html><pre>" + document;
  while (echo.size() < 1'500'000) echo += " eco";
  struct Case {
    int status;
    const char* head;
  };
  const Case cases[] = {{400, "Groq error 400 Bad Request: "}, {500, "Groq error 500 Internal Server Error: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Two steps because a 500 moves on to the second model, while a 400 ends at the first. The
    // step left over after the 400 does no harm: the next `script` call replaces the whole list.
    service.script({{c.status, echo}, {c.status, echo}});
    auto r = f.run("run_ai_tool", run_request({{"slug", "text-summarizer"}, {"options", {{"text", document}}}}));
    ASSERT_FALSE(r.ok);
    const std::string shown = r.error();
    EXPECT_EQ(shown.rfind(c.head, 0), 0u) << shown.substr(0, 80);
    // The 3 is the size in bytes of the closing "…" in UTF-8, which the next check looks for.
    EXPECT_LE(shown.size(), std::string(c.head).size() + core::kErrorBodyChars + 3);
    EXPECT_EQ(shown.substr(shown.size() - 3), "…");
    EXPECT_TRUE(core::is_valid_utf8(shown));
  }
  EXPECT_EQ(log.text().find("documento-privado"), std::string::npos) << "the echoed prompt reached the log";
}

TEST_F(AiCommands, WaitingRunsHoldNoCommandWorker) {
  save_key();
  // Twelve delayed answers, one for each run: a 200 with text in it ends the run at the first
  // model.
  std::vector<testkit::ScriptStep> slow(12, {200, chat_answer("tarde"), {}, std::chrono::milliseconds(1500)});
  service.script(slow);
  std::vector<std::future<testkit::CallResult>> runs;
  for (int i = 0; i < 12; ++i)
    runs.push_back(std::async(std::launch::async, [this] {
      return f.run("run_ai_tool", run_request({{"slug", "text-humanizer"}, {"options", {{"text", "t"}}}}));
    }));
  // Every run is in the line (four at the service, each held there 1.5 s);
  // a command that needed a worker one of them held would answer only
  // after that run had ended.
  for (int i = 0; i < 1000 && f.state.ai_lane->pending() < runs.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above waits up to 10 s (1000 × 10 ms). If a run had already ended, the count would
  // fall short of 12 and the test would prove nothing.
  ASSERT_EQ(f.state.ai_lane->pending(), runs.size());
  auto version = f.run("get_app_version");
  EXPECT_TRUE(version.ok);
  // Still twelve after the answer: the version command came back before a single run had finished,
  // so it can't have waited for one.
  EXPECT_EQ(f.state.ai_lane->pending(), runs.size());
  for (auto& run : runs) EXPECT_TRUE(run.get().ok);
}

TEST_F(AiCommands, SaveTrimsAndMasksTheKeyAndABlankKeyChangesNothing) {
  // Blanks and a line break at the ends are trimmed away, unlike a line break inside the key,
  // which is refused in the next test. The last four characters stay readable, and both test
  // fields start as null.
  auto saved = f.run("save_groq_key", {{"apiKey", "  gsk_abcdefWXYZ \n"}});
  ASSERT_TRUE(saved.ok) << saved.error();
  EXPECT_EQ(saved.value.dump(),
            R"({"configured":true,"masked_key":"gsk_••••••••••WXYZ","last_validated_at":null,"last_ok":null})");
  // The no-break space counts as blank too, so this key is empty once trimmed.
  auto blank = f.run("save_groq_key", {{"apiKey", " \u00a0 "}});
  EXPECT_EQ(blank.error(), "Validation: La clave Groq está vacía");
  EXPECT_EQ(status()["masked_key"], "gsk_••••••••••WXYZ");
  auto not_text = f.run("save_groq_key", {{"apiKey", 5}});
  EXPECT_FALSE(not_text.ok);
}

TEST_F(AiCommands, AKeyWithALineBreakInsideNeverReachesAHeader) {
  save_key();
  // Sent as it stands, the part after the line break would become a header of its own.
  auto saved = f.run("save_groq_key", {{"apiKey", "gsk_new\r\nX-Injected: 1"}});
  EXPECT_EQ(saved.error(), "Validation: La clave Groq contiene caracteres no válidos");
  EXPECT_EQ(status()["masked_key"], "gsk_••••••••••abcd") << "the earlier key stays";

  // One that arrives another way (the environment) is refused where it would be sent.
  ASSERT_TRUE(f.run("delete_groq_key").ok);
  // The stored key is deleted first, because the environment's key is used only when no stored one
  // is there. Saving never sees this value, so the check has to happen again at sending.
  f.home.set_env("GROQ_API_KEY", "gsk_env\nX-Injected: 1");
  auto tested = f.run("test_groq_connection");
  EXPECT_EQ(tested.error(), "Validation: La clave Groq contiene caracteres no válidos");
  // The connection test and the tool run are checked separately, since both put the key into a
  // header.
  auto run = f.run("run_ai_tool", run_request({{"slug", "text-humanizer"}, {"options", {{"text", "t"}}}}));
  EXPECT_EQ(run.error(), "Validation: La clave Groq contiene caracteres no válidos");
  EXPECT_TRUE(service.seen().empty());
}

// Calls keep their connection to the service, never the key: a saved key is
// the next call's, a removed one stops the next call before anything is sent.
TEST_F(AiCommands, EachRunUsesTheKeyStoredAtThatMoment) {
  const Json humanize = run_request({{"slug", "text-humanizer"}, {"options", {{"text", "t"}}}});
  save_key();
  const bool keep = true;
  service.script({{200, chat_answer("uno"), {}, {}, false, keep}, {200, chat_answer("dos"), {}, {}, false, keep},
                  {200, chat_answer("tres")}});
  ASSERT_TRUE(f.run("run_ai_tool", humanize).ok);
  ASSERT_TRUE(f.run("save_groq_key", {{"apiKey", "gsk_second0000WXYZ"}}).ok);
  ASSERT_TRUE(f.run("run_ai_tool", humanize).ok);
  ASSERT_TRUE(f.run("delete_groq_key").ok);
  // Stops before sending and so takes no step from the script: `tres` is still there for the run
  // with the third key, and the service sees three requests, not four.
  auto gone = f.run("run_ai_tool", humanize);
  EXPECT_EQ(gone.error(),
            "Validation: Clave Groq no configurada. Conéctala en Configuración → Inteligencia artificial.");
  ASSERT_TRUE(f.run("save_groq_key", {{"apiKey", "gsk_third00000WXYZ"}}).ok);
  ASSERT_TRUE(f.run("run_ai_tool", humanize).ok);

  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer gsk_second0000WXYZ");
  EXPECT_EQ(seen[2].header("Authorization"), "Bearer gsk_third00000WXYZ");
  // The client's port is the mark of a connection: the same port in the first and the last request
  // means one connection carried three different keys.
  EXPECT_EQ(seen[0].remote_port, seen[2].remote_port) << "each run connected again";
}

// One answer of the service to the key test, with the error shown to the user and what the stored
// record must hold afterwards.
struct KeyTestCase {
  const char* name;
  testkit::ScriptStep answer;
  std::string error;  // empty: accepted
  // What the record says afterwards: nullopt = untouched (still untested).
  std::optional<bool> last_ok;
};

// 200, 401 and 403 are verdicts on the key and are recorded as true or false. 429, 503 and 404
// tell nothing about it, so the record must stay as it was.
TEST_F(AiCommands, KeyTestRecordsOnlyWhatSaysSomethingAboutTheKey) {
  const std::vector<KeyTestCase> cases = {
      {"200", {200, R"({"data":[]})"}, "", true},
      {"401", {401, "no"}, "Validation: Groq rechazó la clave (HTTP no exitoso)", false},
      {"403", {403, "no"}, "Validation: Groq rechazó la clave (HTTP no exitoso)", false},
      {"429", {429, "later"}, "Conexión Groq falló: HTTP 429", std::nullopt},
      {"503", {503, "down"}, "Conexión Groq falló: HTTP 503", std::nullopt},
      {"404", {404, "where"}, "Conexión Groq falló: HTTP 404", std::nullopt},
  };
  for (const KeyTestCase& c : cases) {
    SCOPED_TRACE(c.name);
    save_key();  // back to untested
    service.script({c.answer});
    // The service is shared by the cases and its list keeps growing, so each case counts from
    // here.
    const std::size_t before = service.seen().size();
    auto r = f.run("test_groq_connection");
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error();
      EXPECT_EQ(r.value["last_ok"], true);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    Json s = status();
    if (c.last_ok) {
      EXPECT_EQ(s["last_ok"], *c.last_ok);
      // The time is recorded for a refused key as well: it marks when the service gave its
      // verdict, not when it accepted the key.
      EXPECT_TRUE(s["last_validated_at"].is_number_integer());
    } else {
      EXPECT_TRUE(s["last_ok"].is_null());
      EXPECT_TRUE(s["last_validated_at"].is_null());
    }
    EXPECT_EQ(s["masked_key"], "gsk_••••••••••abcd") << "the last four stay";
    auto seen = service.seen();
    // Exactly one request, also after 429 and 503: the key test doesn't try again, whereas a tool
    // run would go on to its second model.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().method, "GET");
    EXPECT_EQ(seen.back().path, "/openai/v1/models");
    EXPECT_EQ(seen.back().header("Authorization"), std::string("Bearer ") + kKey);
  }
}

TEST_F(AiCommands, KeyTestWithoutAnAnswerOrAKeyRecordsNothing) {
  auto none = f.run("test_groq_connection");
  EXPECT_EQ(none.error(), "Validation: No hay clave Groq configurada");

  save_key();
  // Points the host at a port where nobody listens, so the connection itself fails and there is no
  // HTTP status to report.
  f.home.set_env("LUMANTO_AI_BASE", "http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()));
  auto unreachable = f.run("test_groq_connection");
  // Only the start is compared, because the rest is the transport's own wording; the next check
  // makes sure there is some.
  EXPECT_EQ(unreachable.error().rfind("Conexión Groq falló: ", 0), 0u) << unreachable.error();
  EXPECT_GT(unreachable.error().size(), std::string("Conexión Groq falló: ").size());
  EXPECT_TRUE(status()["last_ok"].is_null());
}

TEST_F(AiCommands, KeyTestDoesNotFollowTheKeyToAnotherOrigin) {
  testkit::ChatStandIn elsewhere;
  save_key();
  service.script({{302, "", {{"Location", elsewhere.base_url() + "/openai/v1/models"}}}});
  auto r = f.run("test_groq_connection");
  // The redirect is reported as a plain failed status, and the empty list below shows that the key
  // didn't travel on.
  EXPECT_EQ(r.error(), "Conexión Groq falló: HTTP 302");
  EXPECT_TRUE(elsewhere.seen().empty());
}

TEST_F(AiCommands, DeleteIgnoresOnlyAMissingFile) {
  // Nothing has been saved yet, so the file is missing: that counts as success, with null as the
  // value.
  auto nothing = f.run("delete_groq_key");
  ASSERT_TRUE(nothing.ok) << nothing.error();
  EXPECT_TRUE(nothing.value.is_null());

  save_key();
  ASSERT_TRUE(f.run("delete_groq_key").ok);
  EXPECT_EQ(status().dump(), R"({"configured":false,"masked_key":null,"last_validated_at":null,"last_ok":null})");

  // A key file that can't be removed is reported, and the record stays.
  save_key();
  auto path = *core::groq_key_path();
  std::filesystem::remove(path);
  // A directory with something in it takes the place of the key file, so that removing it fails
  // with an error other than "not found".
  std::filesystem::create_directories(path / "held");
  auto stuck = f.run("delete_groq_key");
  EXPECT_EQ(stuck.error().rfind("I/O: ", 0), 0u) << stuck.error();
  // The record must outlast the failed removal, or the status would say there is no key while
  // something is still at its path.
  EXPECT_EQ(status()["configured"], true);
  // Clears the way for the next delete, which would otherwise fail on the same directory.
  std::filesystem::remove_all(path);

  // Deleting affects the stored key only: the one in the environment still counts as configured,
  // and its mask shows none of its last characters.
  f.home.set_env("GROQ_API_KEY", "gsk_fromenvironment");
  ASSERT_TRUE(f.run("delete_groq_key").ok);
  EXPECT_EQ(status()["masked_key"], "gsk_••••••••••••");
}

TEST_F(AiCommands, AvailabilityBeforeTheFirstProbeIsNoInternet) {
  // With a key stored, the answer can only come from the network side, which has no probe result
  // yet.
  save_key();
  auto r = f.run("get_ai_availability");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, "no_internet");
}

// Availability over a given connection picture and a key in each situation.
TEST_F(AiCommands, AvailabilityPutsTheNetworkFirstThenTheKey) {
  enum class Key { None, Untested, Good, Refused, EnvironmentOnly };
  // Starts from no key at all each time, because the cases share one home and a key left by the
  // last one would change the answer.
  auto arrange = [&](Key key) {
    ASSERT_TRUE(f.run("delete_groq_key").ok);
    f.home.set_env("GROQ_API_KEY", std::nullopt);
    if (key == Key::EnvironmentOnly) f.home.set_env("GROQ_API_KEY", "gsk_env");
    if (key == Key::Untested || key == Key::Good || key == Key::Refused) save_key();
    if (key == Key::Good || key == Key::Refused) {
      // Has to follow `save_key`, since saving sets the record back to untested. `abcd` is the end
      // of kKey, and the last argument is the verdict that tells Good from Refused.
      ASSERT_TRUE(core::upsert_groq_connection("abcd", 1700000000, key == Key::Good));
    }
  };
  struct Case {
    const char* state;
    bool internet_ok;
    Key key;
    const char* expected;
  };
  // The state decides before the flag does: `limited` and `service_unavailable` have false and
  // still go on to the key, while `checking` follows the flag (false gives no_internet, true gives
  // ready). After that a missing key and a refused one have their own answers, and an untested one
  // counts as ready.
  const Case cases[] = {
      {"unknown", false, Key::Good, "no_internet"},
      {"offline", false, Key::None, "no_internet"},
      {"online", true, Key::None, "api_key_missing"},
      {"limited", false, Key::None, "api_key_missing"},
      {"online", true, Key::Untested, "ready"},
      {"checking", false, Key::Untested, "no_internet"},
      {"checking", true, Key::Untested, "ready"},
      {"online", true, Key::Refused, "api_key_invalid"},
      {"service_unavailable", false, Key::Good, "ready"},
      {"online", true, Key::EnvironmentOnly, "ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + std::to_string(static_cast<int>(c.key)));
    arrange(c.key);
    // Called directly, not through the dispatcher, so that the test can choose the connection
    // picture itself.
    EXPECT_EQ(ai_tools::ai_availability({c.state, c.internet_ok}), c.expected);
  }
}

}  // namespace
}  // namespace lumanto
