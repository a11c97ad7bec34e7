#pragma once
// The web engine's sandbox can't run for the root user: the engine then ends
// the whole process shortly after start, with only a line on stderr. The
// program tells the user why before the engine starts.
#include <span>
#include <string>
#include <string_view>

namespace lumanto::shell {

inline constexpr const char* kDisableSandboxEnv = "QTWEBENGINE_DISABLE_SANDBOX";

struct SandboxFacts {
  bool root = false;
  // QTWEBENGINE_DISABLE_SANDBOX is set (the engine reads any value as yes).
  bool opt_out = false;
  // QTWEBENGINE_CHROMIUM_FLAGS.
  std::string_view engine_flags;
  // The program's own arguments, which the engine reads too.
  std::span<char* const> args;
};

// The facts of this process.
SandboxFacts sandbox_facts(int argc, char** argv);

// True when the engine would refuse to start: root without an opt-out
// (the variable, or --no-sandbox among the engine flags or the arguments).
bool engine_refuses_root(const SandboxFacts& facts);

// What the user reads, in the stored language ("en", else Spanish).
std::string root_refusal_text(std::string_view language);

}  // namespace lumanto::shell
