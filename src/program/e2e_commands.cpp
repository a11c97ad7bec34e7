/*
 * Lets end-to-end scenarios steer the running program through commands: emit events, drive windows
 * and release a held start-up. Both registering functions add to the caller's table, so they have
 * to run before that table is handed to a dispatcher. A held start-up task moves into its
 * command's handler and no longer runs from the caller's side.
 */
#include "program/e2e_commands.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace lumanto::program {

bool e2e_enabled() {
  const char* value = std::getenv(kE2eEnv);
  // Only the exact text "1" switches this on; "true", "11" or an empty value leave it off.
  return value != nullptr && std::string_view(value) == "1";
}

void register_e2e_commands(commands::CommandTable& table) {
  using commands::ArgType;
  // Makes the host emit an event to every window, as a subsystem would.
  table.add({"__e2e_emit",
             {{"event", ArgType::String}, {"payload", ArgType::Any, /*optional=*/true}},
             [](commands::Context& ctx, const commands::Args& args) -> core::Result<Json> {
               ctx.host.emit(args.str("event"), args["payload"]);
               return Json();
             }});
  // Drives a window as a user or the system would, so that scenarios can
  // hide, minimise or close it.
  table.add({"__e2e_window",
             {{"label", ArgType::String}, {"action", ArgType::String}},
             [](commands::Context& ctx, const commands::Args& args) -> core::Result<Json> {
               const std::string label = args.str("label");
               const std::string action = args.str("action");
               core::Result<void> done;
               if (action == "hide")
                 done = ctx.host.window_hide(label);
               else if (action == "show")
                 done = ctx.host.window_show(label);
               else if (action == "close")
                 done = ctx.host.window_close(label);
               else
                 return core::fail(core::AppError::validation("unknown action " + action));
               // An unknown action has already returned above, so this reports only a failure of
               // the host's own window call.
               if (!done) return core::fail(done.error());
               return Json();
             }});
}

std::function<void()> hold_start_up(commands::CommandTable& table, std::function<void()> task) {
  const char* hold = std::getenv("LUMANTO_E2E_HOLD_START_UP");
  if (!e2e_enabled() || hold == nullptr || std::string_view(hold) != "1") return task;
  // An atomic can't be copied, so the handler holds it through a shared pointer, and copies of the
  // handler still share one flag.
  auto started = std::make_shared<std::atomic<bool>>(false);
  table.add({"__e2e_start_up", {},
             [started, task = std::move(task)](commands::Context&,
                                               const commands::Args&) -> core::Result<Json> {
               // exchange answers the old value: the first call gets false and runs the task, a
               // repeat gets true and only answers null.
               if (!started->exchange(true)) task();
               return Json();
             }});
  // A callable that does nothing, because calling an empty std::function would throw.
  return [] {};
}

}  // namespace lumanto::program
