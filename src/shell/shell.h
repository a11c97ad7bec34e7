#pragma once
// The desktop layer as the run routine sees it: the application object, the
// two windows with their pages, and the event loop. No Qt type shows here.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "shell/single_instance.h"

namespace lumanto::commands {
class Dispatcher;
}

namespace lumanto::shell {

// Before the application object: the app scheme and the process attributes.
void prepare_process();

// Run as root where the web engine's sandbox would end the program: says why
// on stderr, in the log and in a message box (in the stored language), and
// answers the exit status. Call before prepare_process.
int refuse_root_start(int& argc, char** argv);

struct Handlers {
  // true: the close is held and the window stays open.
  std::function<bool(std::string_view label)> close_requested;
  // true: the exit is held and the loop goes on.
  std::function<bool(std::optional<int> code)> exit_requested;
};

struct Options {
  // End-to-end runs: launches are written to this file instead of the system.
  std::optional<std::string> launch_record;
};

class Shell {
 public:
  // Builds the application object. Failing that (no display), the program
  // stops with "error while building Lumanto Desktop: …" and exit status 101.
  Shell(int& argc, char** argv, Options options = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  core::Host& host();

  // Creates both windows of the configuration and loads their page.
  void open_windows(commands::Dispatcher& dispatcher, Handlers handlers);

  // Runs the event loop until an exit goes through; answers the exit code.
  int exec();

  // After the loop: window operations answer at once, windows are destroyed.
  void stop();

 private:
  void make_profile();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumanto::shell
