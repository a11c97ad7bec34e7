#pragma once
// The starter paints the splash look from a small process of its own while
// this program loads, and passes the write end of a pipe in
// LUMANTO_EARLY_SPLASH_FD. Closing it tells that process to go: once the
// splash window here has painted the same look, or when this program ends.
namespace lumanto::shell {

inline constexpr const char* kEarlySplashFdVariable = "LUMANTO_EARLY_SPLASH_FD";

// First thing at start: takes the descriptor out of the environment and keeps
// it from every process started later.
void adopt_early_splash();

// Idempotent.
void release_early_splash();

}  // namespace lumanto::shell
