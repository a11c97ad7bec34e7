#pragma once
// Commands that exist only for the end-to-end scenarios: registered when the
// program starts with LUMANTO_E2E=1, never in a normal run.
#include "commands/dispatcher.h"

namespace lumanto::app {

inline constexpr const char* kE2eEnv = "LUMANTO_E2E";

bool e2e_enabled();
void register_e2e_commands(commands::CommandTable& table);

}  // namespace lumanto::app
