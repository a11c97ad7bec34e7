/*
 * Carries the process from start to exit status. A second instance or a refused root start leaves
 * early, before the shell, runtime and state are built. Otherwise the command table is filled and
 * moved into the dispatcher, the windows open on that dispatcher, and the start-up task is
 * launched before the event loop blocks. Locals refer to one another, so their order of
 * declaration also sets the order of teardown.
 */
#include "program/run.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/bootstrap.h"
#include "app/version.h"
#include "commands/dispatcher.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform_api/platform_api.h"
#include "program/e2e_commands.h"
#include "program/run_events.h"
#include "program/wiring.h"
#include "shell/early_splash.h"
#include "shell/sandbox_rule.h"
#include "shell/shell.h"
#include "shell/single_instance.h"

namespace lumanto::program {

namespace {

constexpr std::string_view kTarget = "lumanto_desktop_lib::run";

void start_logging() {
  auto logs = core::logs_dir();
  if (!logs) return;  // no folder: no log, and no message
  if (auto started = log::init_logging(*logs); !started)
    std::fprintf(stderr, "lumanto: running without a log: %s\n",
                 started.error().display().c_str());
}

}  // namespace

int run(int& argc, char** argv) {
  shell::adopt_early_splash();
  start_logging();
  log::install_panic_hook();
  log::info(kTarget, "starting", {{"version", std::string(app::kAppVersion)}});
  // Said at once: every account, feedback and update call refuses it too.
  if (auto base = platform_api::api_base_url(); !base) std::fprintf(stderr, "lumanto: %s\n", base.error().c_str());

  shell::SingleInstance instance(app::kAppIdentifier);
  if (instance.role() == shell::SingleInstance::Role::Secondary) {
    instance.notify_primary();
    // This return skips the flush at the end of the function, so the log is flushed here.
    log::flush();
    return 0;
  }

  if (shell::engine_refuses_root(shell::sandbox_facts(argc, argv))) return shell::refuse_root_start(argc, argv);

  shell::prepare_process();
  shell::Options options;
  if (e2e_enabled()) {
    if (const char* record = std::getenv("LUMANTO_E2E_LAUNCH_LOG")) options.launch_record = record;
  }
  log::debug(kTarget, "building the application");
  shell::Shell ui(argc, argv, options);
  core::Host& host = ui.host();
  log::debug(kTarget, "application built");

  // The runtime first: the states run work on it until they go.
  core::Runtime runtime;
  ProgramState state(runtime);
  // Captures by reference: the state, host and runtime must outlive every call, also when the task
  // is held in a command and runs much later.
  std::function<void()> start_up = [&] { state.bootstrap->run(host, runtime); };
  commands::CommandTable table = build_command_table(state);
  if (e2e_enabled()) {
    register_e2e_commands(table);
    start_up = hold_start_up(table, std::move(start_up));
  }
  // The table is moved away here, so every command has to be registered above.
  commands::Dispatcher dispatcher(std::move(table), host, runtime);

  // The window callbacks keep a reference to this gate, so it must live for as long as they can be
  // called.
  CoordinatorGate gate(host, state.shutdown);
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
  instance.listen([&host] { focus_existing_instance(host); });

  // Comes after open_windows, since setup_app hides the main window only if it already exists.
  setup_app(host, start_up);

  log::info(kTarget, "event loop starting");
  const int code = ui.exec();
  log::info(kTarget, "event loop ended", {{"code", std::to_string(code)}});
  // The shell stops before the runtime, and the log is flushed last so that messages written
  // during both steps are included.
  ui.stop();
  runtime.shutdown();
  log::flush();
  return code;
}

}  // namespace lumanto::program
