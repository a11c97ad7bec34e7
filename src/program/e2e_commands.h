#pragma once
// Commands that exist only for the end-to-end scenarios: registered when the
// program starts with LUMANTO_E2E=1, never in a normal run.
#include <functional>

#include "commands/dispatcher.h"

namespace lumanto::program {

inline constexpr const char* kE2eEnv = "LUMANTO_E2E";

bool e2e_enabled();
void register_e2e_commands(commands::CommandTable& table);

// With LUMANTO_E2E_HOLD_START_UP=1 as well, the start-up task waits for the
// command "__e2e_start_up", so that a scenario can look at both windows
// before the splash window closes. Answers the task to run now, or nothing.
std::function<void()> hold_start_up(commands::CommandTable& table, std::function<void()> task);

}  // namespace lumanto::program
