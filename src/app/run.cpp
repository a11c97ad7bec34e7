/*
 * Takes the program from launch to exit on the calling thread. Logging comes first so that later
 * stages can be recorded; then a second launch only signals the first instance and leaves. The
 * first instance builds the shell, the state, the runtime and the command table, joins them in the
 * dispatcher, opens the windows and blocks in the event loop. After the loop the shell is stopped
 * before the runtime is shut down.
 */
#include "app/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/app_state.h"
#include "app/e2e_commands.h"
#include "app/run_events.h"
#include "app/version.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/runtime.h"
#include "shell/shell.h"
#include "shell/single_instance.h"

namespace lumanto::app {

namespace {

constexpr std::string_view kTarget = "lumanto_desktop_lib::run";
// How long the splash window stays up at least.
constexpr std::chrono::milliseconds kSplashHold{1600};

void start_logging() {
  auto logs = core::logs_dir();
  if (!logs) return;  // no folder: no log, and no message
  if (auto started = log::init_logging(*logs); !started)
    std::fprintf(stderr, "lumanto: running without a log: %s\n",
                 started.error().display().c_str());
}

}  // namespace

int run(int& argc, char** argv) {
  start_logging();
  log::install_panic_hook();
  log::info(kTarget, "starting", {{"version", std::string(kAppVersion)}});

  shell::SingleInstance instance(kAppIdentifier);
  if (instance.role() == shell::SingleInstance::Role::Secondary) {
    instance.notify_primary();
    // This return skips the flush at the end of the function, so the log is written out here.
    log::flush_for_tests();
    return 0;
  }

  shell::prepare_process();
  shell::Options options;
  if (e2e_enabled()) {
    // Read only in an end-to-end run; otherwise the variable has no effect even when set.
    if (const char* record = std::getenv("LUMANTO_E2E_LAUNCH_LOG")) options.launch_record = record;
  }
  log::debug(kTarget, "building the application");
  shell::Shell ui(argc, argv, options);
  core::Host& host = ui.host();
  log::debug(kTarget, "application built");

  AppState state;
  core::Runtime runtime;
  // The start-up coordinator runs here once it is wired.
  std::function<void()> start_up = [&runtime, &host] {
    runtime.spawn([&host] { reveal_after_hold(host, kSplashHold); });
  };
  commands::CommandTable table = commands::build_command_table();
  if (e2e_enabled()) {
    register_e2e_commands(table);
    start_up = hold_start_up(table, std::move(start_up));
  }
  // The table is moved away here, so any further command has to be added before this line.
  commands::Dispatcher dispatcher(std::move(table), host, runtime, state);

  // The shutdown coordinator answers here once it is wired.
  OpenGate gate;
  // Both callbacks refer to the local gate, which must stay alive while the event loop can call
  // them.
  ui.open_windows(dispatcher,
                  {.close_requested =
                       [&gate](std::string_view label) {
                         return on_window_event(label, WindowEvent::CloseRequested, gate);
                       },
                   .exit_requested =
                       [&gate](std::optional<int> code) {
                         return on_run_event({RunEvent::Kind::ExitRequested, code}, gate);
                       }});
  log::debug(kTarget, "windows created");
  // Starts once the windows exist, so a second launch has something to bring forward.
  instance.listen([&host] { focus_existing_instance(host); });

  setup_app(host, start_up);

  log::info(kTarget, "event loop starting");
  const int code = ui.exec();
  log::info(kTarget, "event loop ended", {{"code", std::to_string(code)}});
  ui.stop();
  runtime.shutdown();
  log::flush_for_tests();
  return code;
}

}  // namespace lumanto::app
