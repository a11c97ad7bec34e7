// Start-up progress, shutdown and connectivity commands.
#include "app/bootstrap.h"
#include "app/connectivity.h"
#include "app/shutdown.h"
#include "commands/command_table.h"

namespace lumanto::commands {

// Every handler captures the coordinator by reference, so it must outlive the table; the bootstrap
// and connectivity objects stay alive through the shared pointers the handlers copy.
void register_lifecycle_commands(CommandTable& table, app::ShutdownCoordinator& shutdown,
                                 std::shared_ptr<app::Bootstrap> bootstrap,
                                 std::shared_ptr<app::Connectivity> connectivity) {
  table.add({"get_bootstrap_progress", {}, [bootstrap](Context&, const Args&) -> core::Result<Json> {
               return app::to_json(bootstrap->progress());
             }});

  table.add({"request_app_shutdown", {}, [&shutdown](Context&, const Args&) -> core::Result<Json> {
               // Answers the decision alone; among these commands the shutdown sequence starts
               // only from confirm_app_shutdown, so the interface can ask the user in between.
               return app::to_json(app::evaluate_shutdown(shutdown));
             }});
  // Waits up to 12 s for the jobs, so it never holds a worker.
  table.add({"confirm_app_shutdown", {},
             [&shutdown](Context& ctx, const Args&) -> core::Result<Json> {
               // The reply is sent once the sequence has returned, and it is null: nothing of its
               // outcome reaches the caller here.
               app::run_shutdown_sequence(ctx.host, shutdown);
               return Json();
             },
             Pool::Blocking});
  table.add({"cancel_app_shutdown", {}, [&shutdown](Context& ctx, const Args&) -> core::Result<Json> {
               app::cancel_app_shutdown(ctx.host, shutdown);
               return Json();
             }});

  table.add({"get_connectivity", {}, [connectivity](Context&, const Args&) -> core::Result<Json> {
               // Answers the snapshot already held, while recheck_connectivity below checks anew
               // on the blocking pool and hands over the host.
               return app::to_json(connectivity->snapshot());
             }});
  table.add({"recheck_connectivity", {},
             [connectivity](Context& ctx, const Args&) -> core::Result<Json> {
               return app::to_json(connectivity->recheck(&ctx.host));
             },
             Pool::Blocking});
}

}  // namespace lumanto::commands
