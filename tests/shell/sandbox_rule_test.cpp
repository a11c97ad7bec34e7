/*
 * Checks when the web engine start is refused for root and what the user is then told. The rule
 * works on plain facts passed in a struct, so the test needs neither root rights nor a changed
 * environment.
 */
#include "shell/sandbox_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumanto::shell {
namespace {

// One opt-out is enough, whether it is the variable, the engine flags or an argument. The flag
// must match as a whole word: "--no-sandboxing" and "--no-sandbox-x" do not count.
TEST(SandboxRule, RootWithoutAnOptOutIsRefused) {
  struct Case {
    const char* name;
    bool root;
    bool opt_out;
    const char* flags;
    std::vector<std::string> args;
    bool refused;
  };
  const Case cases[] = {
      {"root, nothing set", true, false, "", {}, true},
      {"root, the variable set", true, true, "", {}, false},
      {"root, the engine flag", true, false, "--disable-gpu --no-sandbox", {}, false},
      {"root, the flag as an argument", true, false, "", {"--no-sandbox"}, false},
      {"root, a flag that only starts alike", true, false, "--no-sandboxing", {"--no-sandbox-x"}, true},
      {"a user, nothing set", false, false, "", {}, false},
  };
  for (const auto& c : cases) {
    // Filled completely before pointers are taken, because a growing vector would move the strings
    // and leave argv dangling.
    std::vector<std::string> storage = {"lumanto-desktop"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    const SandboxFacts facts{.root = c.root, .opt_out = c.opt_out, .engine_flags = c.flags, .args = argv};
    EXPECT_EQ(engine_refuses_root(facts), c.refused) << c.name;
  }
}

TEST(SandboxRule, TheTextFollowsTheLanguageAndNamesTheWayOut) {
  for (const char* language : {"es", "en", "fr", ""}) {
    const std::string text = root_refusal_text(language);
    EXPECT_NE(text.find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos) << language;
    // The message has to stay on a single line.
    EXPECT_EQ(text.find('\n'), std::string::npos) << language;
    const bool english = std::string(language) == "en";
    // rfind with position 0 can match only at the start, so this is a starts-with test. Languages
    // other than "en" expect the Spanish text.
    EXPECT_EQ(text.rfind(english ? "Lumanto can't start as root" : "Lumanto no puede iniciarse como root", 0), 0u)
        << language;
  }
}

}  // namespace
}  // namespace lumanto::shell
