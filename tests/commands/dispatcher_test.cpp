/*
 * Checks how the dispatcher turns a command name and JSON arguments into one reply. It looks up
 * the name, checks the arguments against the types declared in the table, runs the handler off the
 * calling thread and passes the result or an error text to the callback. The real command table is
 * extended with small stub commands, so a test can see exactly which arguments got through.
 * Because replies arrive later, tests that call the dispatcher directly wait on a promise or a
 * counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "program/wiring.h"
#include "support/call.h"
#include "support/recording_host.h"

using namespace lumanto;
using commands::ArgType;
using testkit::call;

namespace {

// Builds the program's own table and adds stubs to it. Two of them echo their arguments, one
// returns an error, one throws and one sleeps, which covers the ways a handler can end.
commands::CommandTable test_table(program::ProgramState& state) {
  commands::CommandTable table = program::build_command_table(state);
  table.add({"save_settings", {{"settings", ArgType::Object}},
             [](commands::Context&, const commands::Args& a) -> core::Result<Json> {
               return a["settings"];
             }});
  // The trailing true marks requireWritable as optional. The handler then reads it as false when
  // it is absent or null, and the default is the handler's concern rather than the dispatcher's.
  table.add({"validate_directory",
             {{"path", ArgType::String}, {"requireWritable", ArgType::Bool, true}},
             [](commands::Context&, const commands::Args& a) -> core::Result<Json> {
               return Json({{"path", a.str("path")}, {"w", a.boolean("requireWritable")}});
             }});
  table.add({"fails", {}, [](commands::Context&, const commands::Args&) -> core::Result<Json> {
               return core::fail(core::AppError::validation("La ruta no es un archivo"));
             }});
  table.add({"throws", {}, [](commands::Context&, const commands::Args&) -> core::Result<Json> {
               throw std::runtime_error("boom");
             }});
  table.add({"slow", {}, [](commands::Context&, const commands::Args&) -> core::Result<Json> {
               // Long enough that eight calls one after another would take 2400 ms, which the
               // parallel test relies on.
               std::this_thread::sleep_for(std::chrono::milliseconds(300));
               return Json(nullptr);
             }});
  return table;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // The order of these members matters: state is built from runtime, and dispatcher from state,
  // host and runtime. Destruction runs in reverse, so the dispatcher goes first, while what it
  // refers to still exists.
  testkit::RecordingHost host;
  core::Runtime runtime;
  program::ProgramState state{runtime};
  commands::Dispatcher dispatcher{test_table(state), host, runtime};
};

}  // namespace

TEST_F(DispatcherTest, UnknownNamesAreNotHandled) {
  // A missing last letter, other capitals, a trailing space and the empty string: names must match
  // exactly, without trimming or folding of case.
  for (std::string name : {"get_app_versio", "Get_App_Version", "get_app_version ", ""}) {
    bool replied = false;
    // A false return means that the callback is not going to be called, so the caller has to
    // produce the not-found answer itself.
    EXPECT_FALSE(dispatcher.dispatch(name, Json::object(), [&](bool, Json) { replied = true; }));
    EXPECT_FALSE(replied);
  }
  // The name is quoted unchanged, so its trailing space shows as two spaces before "not found".
  EXPECT_EQ(commands::not_found_text("get_app_version "), "Command get_app_version  not found");
}

TEST_F(DispatcherTest, GetAppVersionIgnoresExtraKeys) {
  auto r = call(dispatcher, "get_app_version", Json({{"extra", 1}}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, "1.0.0");
}

TEST_F(DispatcherTest, RefusalTextsForMissingAndMistypedArguments) {
  struct Case {
    const char* command;
    Json args;
    const char* text;
  };
  // A missing key and a wrong type give different texts. A null for a required argument counts as
  // a wrong type and not as missing, and a mistyped value is quoted in the text. The commands'
  // declared types decide this before a handler runs.
  const Case cases[] = {
      {"save_settings", Json::object(),
       "invalid args `settings` for command `save_settings`: command save_settings missing "
       "required key settings"},
      {"save_settings", Json({{"settings", "x"}}),
       "invalid args `settings` for command `save_settings`: invalid type: string \"x\", expected a map"},
      {"save_settings", Json({{"settings", nullptr}}),
       "invalid args `settings` for command `save_settings`: invalid type: null, expected a map"},
      {"validate_directory", Json({{"path", 5}}),
       "invalid args `path` for command `validate_directory`: invalid type: integer `5`, expected a string"},
      {"validate_directory", Json({{"path", "/x"}, {"requireWritable", "yes"}}),
       "invalid args `requireWritable` for command `validate_directory`: invalid type: string "
       "\"yes\", expected a boolean"},
      // Not an object at all: every key is missing.
      {"validate_directory", Json::array({1, 2}),
       "invalid args `path` for command `validate_directory`: command validate_directory missing "
       "required key path"},
  };
  for (const auto& c : cases) {
    auto r = call(dispatcher, c.command, c.args);
    EXPECT_TRUE(r.handled);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST_F(DispatcherTest, OptionalArgumentsAcceptAbsentAndNull) {
  // Absent and null must both be accepted for an optional argument; compare the required settings
  // above, where null is refused.
  for (Json args : {Json({{"path", "/x"}}), Json({{"path", "/x"}, {"requireWritable", nullptr}})}) {
    auto r = call(dispatcher, "validate_directory", args);
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["w"], false);
  }
}

TEST_F(DispatcherTest, ErrorsAndExceptionsBecomeTexts) {
  auto r = call(dispatcher, "fails");
  EXPECT_FALSE(r.ok);
  // The error's kind becomes a prefix of the text, so the caller receives one string and no
  // structured error.
  EXPECT_EQ(r.error(), "Validation: La ruta no es un archivo");
  auto t = call(dispatcher, "throws");
  EXPECT_FALSE(t.ok);
  // Only the exception's own message is looked for, which leaves the wording around it open.
  EXPECT_NE(t.error().find("boom"), std::string::npos);
  // The host keeps answering.
  EXPECT_TRUE(call(dispatcher, "get_app_version").ok);
}

// Text that does not parse is treated like an empty argument object. The refusal therefore names
// the first missing key and says nothing about the syntax; a command without required arguments
// would have nothing to refuse.
TEST_F(DispatcherTest, InvalidJsonTextIsNoArguments) {
  std::promise<std::string> p;
  ASSERT_TRUE(dispatcher.dispatch_text("save_settings", "{not json", [&](bool, Json v) {
    p.set_value(v.get<std::string>());
  }));
  EXPECT_EQ(p.get_future().get(),
            "invalid args `settings` for command `save_settings`: command save_settings missing "
            "required key settings");
}

TEST_F(DispatcherTest, CommandsRunInParallelOffTheCallingThread) {
  auto caller = std::this_thread::get_id();
  std::atomic<int> done{0};
  std::atomic<bool> on_caller{false};
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(dispatcher.dispatch("slow", Json::object(), [&](bool ok, Json) {
      // The flag is set before the counter goes up, so once done reaches 8 no callback can still
      // change on_caller.
      if (std::this_thread::get_id() == caller) on_caller = true;
      if (ok) ++done;
    }));
  // The five seconds only keep a lost reply from hanging the test. The callbacks refer to locals
  // of this test, so it waits for all eight before leaving.
  while (done < 8 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done, 8);
  EXPECT_FALSE(on_caller);
  // One at a time the calls would need 8 × 300 = 2400 ms. Two at a time would need 1200 ms, so
  // staying under 1500 ms requires real overlap.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(DispatcherTest, TextsThatCannotBeReadAsGivenAreRefusedWithTheirReason) {
  // Sends raw text and blocks until the reply comes, reducing a success to "ok" so that one table
  // can hold both outcomes.
  auto text_call = [&](const std::string& name, const std::string& args) {
    std::promise<std::string> done;
    auto answer = done.get_future();
    EXPECT_TRUE(dispatcher.dispatch_text(name, args, [&](bool ok, Json v) {
      done.set_value(ok ? "ok" : v.get<std::string>());
    }));
    return answer.get();
  };
  const std::string lone = std::string("invalid args `settings` for command `save_settings`: ") +
                           std::string(commands::kLoneSurrogate);
  struct Case {
    std::string args;
    std::string expected;
  };
  const Case cases[] = {
      // What JSON.stringify writes for a lone surrogate, high or low, anywhere in the value.
      {R"({"settings":{"a":"x\ud800"}})", lone},
      {R"({"settings":{"a":"\udc00y"}})", lone},
      {R"({"settings":{"a":"\ud800\u0041"}})", lone},
      // A pair, and an escaped backslash before "ud800", are well formed.
      {R"({"settings":{"a":"\ud83d\ude00"}})", "ok"},
      {R"({"settings":{"a":"\\ud800"}})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_call("save_settings", c.args), c.expected) << c.args;

  // One byte past the bound is refused unread; the bound itself is read.
  const std::string padding(commands::kMaxRequestBytes - std::string(R"({"settings":{"a":""}})").size(), 'x');
  const std::string at_bound = R"({"settings":{"a":")" + padding + R"("}})";
  ASSERT_EQ(at_bound.size(), commands::kMaxRequestBytes);
  EXPECT_EQ(text_call("save_settings", at_bound), "ok");
  // A trailing space is valid JSON, so nothing but the length can be the reason for this refusal.
  EXPECT_EQ(text_call("save_settings", at_bound + " "), commands::request_too_large_text("save_settings"));
  EXPECT_EQ(commands::request_too_large_text("run_web_tool"),
            "La petición a run_web_tool supera el límite de 4 MB y no se ha leído.");
}
