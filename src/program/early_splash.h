#pragma once
// The starter's splash: before the program (and its web engine) has loaded,
// a small child process puts the splash window's look on the X display, where
// the program's own splash window will be, and keeps it there until the
// program closes the pipe it was given (see shell/early_splash.h).
#include <string_view>

namespace lumanto::program {

// Whether to paint at all: an X display that Qt will use too, no scaling
// asked of Qt, and no running instance this start would only hand over to.
bool early_splash_wanted(std::string_view identifier);

// Forks the painter and puts the pipe's write end into the environment for
// the program the starter runs next. False when that could not be done (the
// program then paints its own face, only later).
bool start_early_splash();

}  // namespace lumanto::program
