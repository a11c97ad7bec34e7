/*
 * Works out from the user id, the environment and the arguments whether the web engine would
 * refuse to start, and words the message for that case. Gathering the facts is kept apart from
 * judging them, so the rule itself depends only on what it is handed.
 */
#include "shell/sandbox_rule.h"

#include <unistd.h>

#include <cstdlib>

namespace lumanto::shell {

namespace {

constexpr std::string_view kNoSandbox = "--no-sandbox";

bool names_no_sandbox(std::string_view flags) {
  // Compares whole words between spaces: in "--a --no-sandbox" the first word ends at 3, the next
  // starts at 4 and matches, while "--no-sandbox-x" doesn't.
  for (std::size_t at = 0; at < flags.size();) {
    const std::size_t end = flags.find(' ', at);
    const std::string_view word = flags.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (word == kNoSandbox) return true;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

SandboxFacts sandbox_facts(int argc, char** argv) {
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // The flags and arguments are views, not copies: use the facts before the variable is changed
  // again.
  return {.root = ::getuid() == 0 || ::geteuid() == 0,
          .opt_out = std::getenv(kDisableSandboxEnv) != nullptr,
          .engine_flags = flags != nullptr ? std::string_view(flags) : std::string_view(),
          .args = std::span<char* const>(argv, argc > 0 ? std::size_t(argc) : 0)};
}

bool engine_refuses_root(const SandboxFacts& facts) {
  if (!facts.root || facts.opt_out || names_no_sandbox(facts.engine_flags)) return false;
  // Starts at 1 because entry 0 is the program's name.
  for (std::size_t i = 1; i < facts.args.size(); ++i)
    if (facts.args[i] != nullptr && std::string_view(facts.args[i]) == kNoSandbox) return false;
  return true;
}

std::string root_refusal_text(std::string_view language) {
  if (language == "en")
    return "Lumanto can't start as root: the web engine's sandbox doesn't run for the root user. "
           "Start Lumanto as your own user, or, if you must run it as root, start it with "
           "QTWEBENGINE_DISABLE_SANDBOX=1 (for example: QTWEBENGINE_DISABLE_SANDBOX=1 lumanto-desktop).";
  return "Lumanto no puede iniciarse como root: el sandbox del motor web no funciona con el usuario root. "
         "Inicia Lumanto con tu propio usuario o, si tienes que usar root, inícialo con "
         "QTWEBENGINE_DISABLE_SANDBOX=1 (por ejemplo: QTWEBENGINE_DISABLE_SANDBOX=1 lumanto-desktop).";
}

}  // namespace lumanto::shell
