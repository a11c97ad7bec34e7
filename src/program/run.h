#pragma once

namespace lumanto::program {

// The whole program: logging, the panic hook, the single instance, the
// shared state, the command dispatcher, the windows and the event loop.
// Answers the process's exit status.
int run(int& argc, char** argv);

}  // namespace lumanto::program
