// The update commands of the bridge: status, check, download and install.
#include "app/shutdown.h"
#include "commands/command_table.h"
#include "updater/updater.h"

namespace lumanto::commands {

namespace {
using core::Result;

// Lets the handlers pass on either a plain status or a result that may have failed; the error goes
// through untouched.
Result<Json> status_reply(Result<updater::UpdateStatus> status) {
  if (!status) return core::fail(status.error());
  return updater::serialize_update_status(*status);
}

// Handed to prepare_exit with the question, to mark it as asked for an install.
constexpr std::string_view kInstallPurpose = "update_install";

// Jobs running: the install asks first, in the dialog of the shutdown, and
// goes on only when asked again with cancelJobs, after they are cancelled.
Result<Json> install(Context& ctx, updater::UpdaterState& state, app::ShutdownCoordinator& shutdown,
                     bool cancel_jobs) {
  auto pending = state.pending();
  // Clear stands when no installer is pending: prepare_exit isn't called then, yet abandon_exit
  // and finish_exit below still need a value to act on.
  auto prepared = app::ExitPreparation::Clear;
  if (pending && pending->installer_path) {
    prepared = app::prepare_exit(ctx.host, shutdown, kInstallPurpose, cancel_jobs);
    // The question is out, so the call ends with the current status and nothing installed; the
    // interface calls again with cancelJobs to go on.
    if (prepared == app::ExitPreparation::Asked) return updater::serialize_update_status(state.status.get());
  }
  auto outcome = updater::install_update(state);
  if (!outcome || !outcome->started) {
    // Undoes the preparation for both ways of not starting, an error or started being false, and
    // does so before either reply because the program keeps running.
    app::abandon_exit(ctx.host, prepared);
    if (!outcome) return core::fail(outcome.error());
    return updater::serialize_update_status(outcome->status);
  }
  // The installer replaces this program: exit without asking again.
  app::finish_exit(ctx.host, shutdown, prepared);
  return updater::serialize_update_status(outcome->status);
}
}  // namespace

// The handlers share ownership of the updater state but hold the coordinator by reference, so it
// must outlive the table.
void register_updater_commands(CommandTable& table, std::shared_ptr<updater::UpdaterState> updates,
                               app::ShutdownCoordinator& shutdown) {
  table.add({"updater_get_status", {},
             [updates](Context&, const Args&) { return status_reply(updates->status.get()); }});
  table.add({"updater_dismiss", {},
             [updates](Context&, const Args&) { return status_reply(updates->status.dismiss()); }});
  table.add({"updater_check", {},
             [updates](Context&, const Args&) { return status_reply(updater::check_for_update(*updates)); },
             Pool::Network});
  table.add({"updater_download", {},
             [updates](Context&, const Args&) { return status_reply(updater::download_update(*updates)); },
             Pool::Network});
  // Works on the same state as updater_download but off the network pool, so a full pool doesn't
  // delay the cancel.
  table.add({"updater_cancel_download", {},
             [updates](Context&, const Args&) { return status_reply(updater::cancel_update_download(*updates)); }});
  table.add({"updater_install",
             {{"cancelJobs", ArgType::Bool, true}},
             [updates, &shutdown](Context& ctx, const Args& a) {
               return install(ctx, *updates, shutdown, a.boolean("cancelJobs"));
             },
             Pool::Blocking});
}

}  // namespace lumanto::commands
