#pragma once
// End-to-end runs (LUMANTO_E2E=1) can't click a native dialog under Xvfb: with
// LUMANTO_E2E_DIALOG_ANSWERS naming a file, each dialog takes its first line
// as the chosen path (an empty line cancels) instead of showing.
#include <optional>
#include <string>
#include <vector>

namespace lumanto::shell {

// The next scripted answer, or nothing when dialogs are not scripted.
std::optional<std::vector<std::string>> scripted_dialog_answer();

}  // namespace lumanto::shell
