// The interface's typed bridge (ui/src/bridge/commands.ts and events.ts)
// against the host: every command the host answers and every event it emits
// is typed there, and every name typed there is answered by the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "program/e2e_commands.h"
#include "program/wiring.h"
#include "support/temp_home.h"

namespace lumanto::program {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string, std::less<>>;

// The end-to-end scenarios' hooks: registered only under LUMANTO_E2E=1 and
// called through the raw bridge, never through the typed one.
bool is_test_hook(std::string_view name) { return name.starts_with("__e2e_"); }

// A file that cannot be opened gives an empty string instead of an error. For the bridge files
// that means an empty set of typed names, which the tests' empty checks turn into a failure.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of `export interface <name> { … }` in a TypeScript file.
std::vector<std::string_view> interface_lines(std::string_view text, std::string_view name) {
  const std::string head = "export interface " + std::string(name) + " {";
  auto begin = text.find(head);
  if (begin == std::string_view::npos) return {};
  begin += head.size();
  // Only a brace in the first column closes the interface, so the indented braces of nested
  // payload types stay inside it. The lines returned are views into `text`, which must outlive
  // them.
  auto end = text.find("\n}", begin);
  if (end == std::string_view::npos) end = text.size();
  std::vector<std::string_view> lines;
  for (auto rest = text.substr(begin, end - begin); !rest.empty();) {
    auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    // A blank line has no first non-blank character, so the search gives npos. Capping it at the
    // line's length keeps remove_prefix within its precondition and leaves an empty view.
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    lines.push_back(line);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  return lines;
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)); }

// The members `name: Command<…>` of the Commands map.
Names typed_commands(std::string_view text) {
  Names out;
  for (auto line : interface_lines(text, "Commands")) {
    std::size_t n = 0;
    while (n < line.size() && is_name_char(line[n])) ++n;
    auto rest = line.substr(n);
    // Comment lines and lines that open with a brace have no leading name (n is 0), and the later
    // lines of a member that spans several do not continue with `: Command<`. Only the line that
    // starts the member counts.
    if (n == 0 || !rest.starts_with(": Command<")) continue;
    out.emplace(line.substr(0, n));
  }
  return out;
}

// The members `'name': Payload` of the Events map.
Names typed_events(std::string_view text) {
  Names out;
  for (auto line : interface_lines(text, "Events")) {
    if (line.empty() || (line[0] != '\'' && line[0] != '"')) continue;
    auto close = line.find(line[0], 1);
    // The name ends at the same kind of quote that opened it, and a colon must follow directly.
    // When the quote is the line's last character, substr starts at the end and gives an empty
    // view, so nothing throws.
    if (close == std::string_view::npos || line.substr(close + 1, 1) != ":") continue;
    out.emplace(line.substr(1, close - 1));
  }
  return out;
}

// The string literals of C++ source text, raw ones included, outside comments.
std::vector<std::string> string_literals(std::string_view s) {
  std::vector<std::string> out;
  // Gives the position just after `end`, or the end of the text when it is not found, so an
  // unterminated comment finishes the scan.
  auto skip_past = [&](std::size_t from, std::string_view end) {
    auto at = s.find(end, from);
    return at == std::string_view::npos ? s.size() : at + end.size();
  };
  // R" opens a raw string when R stands alone or after an encoding prefix.
  auto raw_at = [&](std::size_t i) {
    if (s.substr(i, 2) != "R\"") return false;
    // Walks back to the start of the whole word before R. In `u8R"` the prefix is `u8` and the
    // string is raw, while an identifier that merely ends in R gives a longer prefix and is read
    // as an ordinary string.
    std::size_t word = i;
    while (word > 0 && is_name_char(s[word - 1])) --word;
    const auto prefix = s.substr(word, i - word);
    return prefix.empty() || prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
  };
  // A quote between two hex digits is a digit separator (1'000), not a character.
  auto separator_at = [&](std::size_t i) { return i > 0 && i + 1 < s.size() && is_hex(s[i - 1]) && is_hex(s[i + 1]); };
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, 2) == "//") {
      i = skip_past(i, "\n");
    } else if (s.substr(i, 2) == "/*") {
      i = skip_past(i + 2, "*/");
    } else if (raw_at(i)) {
      auto open = s.find('(', i + 2);
      if (open == std::string_view::npos) break;
      // A raw string ends only at its own delimiter: for `R"d(raw "in")d"` the closing text is
      // `)d"`, so the quotes around `in` are content.
      const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
      i = skip_past(open, close);
      out.emplace_back(s.substr(open + 1, i - close.size() - open - 1));
    } else if (s[i] == '"' || (s[i] == '\'' && !separator_at(i))) {
      const char quote = s[i];
      std::string literal;
      for (++i; i < s.size() && s[i] != quote && s[i] != '\n'; ++i) {
        // The backslash and the character after it are copied together, so an escaped quote does
        // not end the literal. Escapes stay as written in the source and are not decoded.
        if (s[i] == '\\' && i + 1 < s.size()) literal += s[i++];
        literal += s[i];
      }
      ++i;
      // Character literals are read the same way but not collected. Reading them matters because
      // the quote inside `'"'` would otherwise open a string and shift every later literal on the
      // line.
      if (quote == '"') out.push_back(std::move(literal));
    } else {
      ++i;
    }
  }
  return out;
}

bool is_event_name(std::string_view text) {
  for (std::string_view scheme : {"lumanto://", "bootstrap://"}) {
    // A bare scheme, as code that only tests for the prefix might hold, is not an event name.
    if (!text.starts_with(scheme) || text.size() == scheme.size()) continue;
    auto rest = text.substr(scheme.size());
    return rest.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
  }
  return false;
}

// Every event name written in the host's code: the events it can emit.
Names host_events() {
  Names out;
  for (const auto& entry : fs::recursive_directory_iterator(testkit::source_dir() / "src")) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    for (auto& literal : string_literals(read_text(entry.path())))
      if (is_event_name(literal)) out.insert(std::move(literal));
  }
  return out;
}

// Builds the command table and asks it for its names; no command is run. The runtime is declared
// before the state that is built on it, so it is destroyed after it.
Names host_commands() {
  testkit::TempHome home;
  core::Runtime runtime;
  ProgramState state(runtime);
  Names out;
  for (auto& name : build_command_table(state).names()) out.insert(std::move(name));
  return out;
}

// The names of `a` that are not in `b`, one a line, for a failure message.
std::string missing(const Names& a, const Names& b) {
  std::string out;
  // The set is ordered, so the message lists names alphabetically. An empty result means every
  // name of `a` is in `b`.
  for (const auto& n : a)
    if (!b.contains(n)) out += "\n  " + n;
  return out;
}

struct Contract {
  std::string_view what;
  Names host;
  Names typed;
};

// The commands come first, and TestHooksStayOutOfTheTypedBridge reads them by index 0, so the
// order matters. Each call scans the sources and builds the command table again.
std::vector<Contract> contracts() {
  const fs::path bridge = testkit::source_dir() / "ui" / "src" / "bridge";
  return {
      {"commands.ts", host_commands(), typed_commands(read_text(bridge / "commands.ts"))},
      {"events.ts", host_events(), typed_events(read_text(bridge / "events.ts"))},
  };
}

TEST(BridgeContract, EveryHostNameIsTyped) {
  for (const auto& c : contracts()) {
    // An empty host set would have nothing missing and pass without comparing anything, for
    // instance if the source scan found no event.
    ASSERT_FALSE(c.host.empty()) << c.what;
    const auto untyped = missing(c.host, c.typed);
    EXPECT_TRUE(untyped.empty()) << "answered by the host but not typed in " << c.what << ":" << untyped;
  }
}

TEST(BridgeContract, EveryTypedNameIsAnswered) {
  for (const auto& c : contracts()) {
    ASSERT_FALSE(c.typed.empty()) << c.what;
    const auto unanswered = missing(c.typed, c.host);
    EXPECT_TRUE(unanswered.empty()) << "typed in " << c.what << " but not answered by the host:" << unanswered;
  }
}

TEST(BridgeContract, TestHooksStayOutOfTheTypedBridge) {
  testkit::TempHome home;
  // The variables are set before registration, because the hooks are registered only when the
  // environment asks for them.
  home.set_env(kE2eEnv, "1");
  home.set_env("LUMANTO_E2E_HOLD_START_UP", "1");
  commands::CommandTable hooks;
  register_e2e_commands(hooks);
  (void)hold_start_up(hooks, [] {});
  // The exact count shows that the hooks really were registered, so the loop below has names to
  // check. Adding or removing a hook means changing this number.
  ASSERT_EQ(hooks.size(), 3u);
  for (const auto& name : hooks.names()) EXPECT_TRUE(is_test_hook(name)) << name;

  const auto all = contracts();
  for (const auto& name : all[0].host) EXPECT_FALSE(is_test_hook(name)) << name << " is in the ordinary table";
  for (const auto& name : all[0].typed) EXPECT_FALSE(is_test_hook(name)) << name << " is typed";
}

TEST(BridgeContract, ReadsTheSourcesItChecks) {
  // The second source packs the scanner's hard cases into one line: a string in a comment, an
  // escaped quote, a quote as a character, a digit separator and a prefixed raw string. Misreading
  // one of them would change the literals found after it.
  struct Case {
    std::string_view source;
    std::vector<std::string> literals;
  } cases[] = {
      {R"(emit("lumanto://a"); // "lumanto://in-comment")", {"lumanto://a"}},
      {"/* \"x\" */ f(\"y\\\"z\", 'q', '\"', 1'000, u8R\"d(raw \"in\")d\")", {"y\\\"z", "raw \"in\""}},
  };
  for (const auto& c : cases) EXPECT_EQ(string_literals(c.source), c.literals) << c.source;

  // `c` is in a comment, `e` is nested in the type of `d`, and `f` belongs to another interface,
  // so only `a_b` and `d` are members.
  EXPECT_EQ(typed_commands("export interface Commands {\n  a_b: Command<{ x: string }, Done>;\n"
                           "  // c: Command<NoArgs, Done>;\n  d: Command<\n    { e: Command<NoArgs, X> },\n"
                           "    Done\n  >;\n}\nexport interface Other {\n  f: Command<NoArgs, Done>;\n}\n"),
            (Names{"a_b", "d"}));
  EXPECT_EQ(typed_events("export interface Events {\n  'lumanto://x': X;\n  \"bootstrap://y\": { a: string };\n}\n"),
            (Names{"bootstrap://y", "lumanto://x"}));
  EXPECT_TRUE(is_event_name("bootstrap://progress"));
  for (std::string_view no : {"lumanto://", "https://example.com", "lumanto://A b"}) EXPECT_FALSE(is_event_name(no)) << no;
}

}  // namespace
}  // namespace lumanto::program
