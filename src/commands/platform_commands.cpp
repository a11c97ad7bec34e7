// The platform commands of the bridge: the account, feedback and updates.
#include "app/shutdown.h"
#include "commands/command_table.h"
#include "core/process.h"
#include "feedback_queue/feedback_queue.h"
#include "platform_api/platform_api.h"
#include "updater/updater.h"

namespace lumanto::commands {

namespace {
using core::Result;

// Keeps three answers apart: true, false and not given. A wantResponse of false gives false, while
// a value that is no boolean gives nullopt, so the caller can choose its own default.
std::optional<bool> opt_bool(const Args& args, std::string_view key) {
  const Json& v = args[key];
  if (v.is_boolean()) return v.get<bool>();
  return std::nullopt;
}

// Common end of the updater commands: a failure keeps its error, anything else becomes the status
// in the form the interface reads.
Result<Json> status_reply(Result<updater::UpdateStatus> status) {
  if (!status) return core::fail(status.error());
  return updater::serialize_update_status(*status);
}

Result<Json> submit_feedback(const platform_api::AccessTokenCache& tokens, const Args& args) {
  feedback_queue::FeedbackArgs f;
  f.category = args.str("category");
  f.message = args.str("message");
  // The optional fields are handed on as absent when not given, so the queue can tell an
  // unanswered question from a no.
  f.contact_email = args.opt_str("contactEmail");
  f.want_response = opt_bool(args, "wantResponse");
  f.diagnostics_consent = opt_bool(args, "diagnosticsConsent");
  f.current_screen = args.opt_str("currentScreen");
  return feedback_queue::submit_feedback(tokens, f);
}

// Goes into the confirmation event so that its receiver can tell an install's question from that
// of a plain exit.
constexpr std::string_view kInstallPurpose = "update_install";

// Jobs running: the install asks first, in the dialog of the shutdown, and
// goes on only when asked again with cancelJobs, after they are cancelled.
Result<Json> install(Context& ctx, updater::UpdaterState& state, app::ShutdownCoordinator* shutdown,
                     bool cancel_jobs) {
  // Without a pending installer there is nothing to stop the jobs for, so the question is skipped
  // and install_update gives the answer.
  auto pending = state.pending();
  bool confirmed = false;
  // The coordinator may be null; then the install goes ahead without looking at running jobs.
  if (shutdown != nullptr && pending && pending->installer_path) {
    auto decision = app::evaluate_shutdown(*shutdown);
    if (decision.confirmation_required) {
      // First call with jobs running: the event carries the question and the reply is the
      // unchanged status, with nothing cancelled or installed. A second call with cancelJobs true
      // passes this point, waits for the jobs and installs.
      if (!cancel_jobs) {
        Json ask = app::to_json(decision);
        ask["purpose"] = std::string(kInstallPurpose);
        ctx.host.emit(app::kConfirmationRequiredEvent, ask);
        return updater::serialize_update_status(state.status.get());
      }
      (void)app::cancel_and_wait_for_jobs(ctx.host, *shutdown);
      // Set only when the jobs were cancelled for this install; it decides below whether the
      // dialog must be closed after a failure and whether processes are killed before the exit.
      confirmed = true;
    }
  }
  // Runs after the jobs have been cancelled, as the program exits once the installer has started.
  auto outcome = updater::install_update(state);
  // There are two ways not to start: an error, or an outcome whose started is false. Both leave
  // the program running, and the test order keeps a failed outcome from being dereferenced.
  if (!outcome || !outcome->started) {
    // The dialog that showed the cancelling closes again.
    if (confirmed) ctx.host.emit(app::kShutdownCancelledEvent, Json());
    if (!outcome) return core::fail(outcome.error());
    return updater::serialize_update_status(outcome->status);
  }
  // The installer replaces this program: exit without asking again.
  app::SHUTDOWN_APPROVED = true;
  // The result of the wait was dropped, so child processes of the jobs may still be running here;
  // they are ended before the program goes.
  if (confirmed) core::kill_all_processes();
  ctx.host.exit(0);
  return updater::serialize_update_status(outcome->status);
}
}  // namespace

// The handlers copy what they need out of services, which is gone when this function returns. The
// coordinator is copied as a bare pointer, so its object must outlive the table.
void register_platform_commands(CommandTable& table, PlatformServices services) {
  auto tokens = services.tokens;
  auto updates = services.updates;

  // May be null: both handlers that use it test it first.
  auto resend = services.feedback_resend;

  table.add({"account_login",
             {{"email", ArgType::String}, {"password", ArgType::String}, {"remember", ArgType::Bool}},
             [tokens, resend](Context&, const Args& a) {
               // The reply goes back unchanged whether the login worked or not; only a successful
               // one sets off the resend, since the tokens it needs come from the login.
               auto reply =
                   platform_api::account_login(*tokens, a.str("email"), a.str("password"), a.boolean("remember"));
               // Feedback this user queued earlier can go now.
               if (reply && resend) resend->trigger();
               return reply;
             },
             Pool::Network});
  table.add({"account_register",
             {{"email", ArgType::String}, {"password", ArgType::String}},
             [](Context&, const Args& a) { return platform_api::account_register(a.str("email"), a.str("password")); },
             Pool::Network});
  table.add({"account_forgot_password",
             {{"email", ArgType::String}},
             [](Context&, const Args& a) { return platform_api::account_forgot_password(a.str("email")); },
             Pool::Network});
  table.add({"account_change_password",
             {{"currentPassword", ArgType::String}, {"newPassword", ArgType::String}},
             [tokens](Context&, const Args& a) {
               return platform_api::account_change_password(*tokens, a.str("currentPassword"), a.str("newPassword"));
             },
             Pool::Network});
  table.add({"account_logout", {}, [tokens](Context&, const Args&) { return platform_api::account_logout(*tokens); },
             Pool::Network});

  table.add({"submit_feedback",
             {{"category", ArgType::String},
              {"message", ArgType::String},
              {"contactEmail", ArgType::String, true},
              {"wantResponse", ArgType::Bool, true},
              {"diagnosticsConsent", ArgType::Bool, true},
              {"currentScreen", ArgType::String, true}},
             [tokens, resend](Context&, const Args& a) {
               auto reply = submit_feedback(*tokens, a);
               // A submission can succeed and still be only queued, which the status "pending"
               // tells; the resender is then told of it. The reply is tested first because a
               // failed one holds no status to read.
               if (reply && (*reply)["status"] == "pending" && resend) resend->queued();
               return reply;
             },
             Pool::Network});
  table.add({"list_pending_feedback", {}, [](Context&, const Args&) { return feedback_queue::list_pending_feedback(); }});
  table.add({"delete_pending_feedback",
             {{"localId", ArgType::String}},
             [](Context&, const Args& a) -> Result<Json> {
               // Deleting has no data to return, so success is a null reply and only a failure
               // carries something.
               if (auto r = feedback_queue::delete_pending_feedback(a.str("localId")); !r) return core::fail(r.error());
               return Json(nullptr);
             }});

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
  // Not placed on the network pool, where updater_download waits, so a cancel doesn't have to
  // queue behind the download it should stop.
  table.add({"updater_cancel_download", {},
             [updates](Context&, const Args&) { return status_reply(updater::cancel_update_download(*updates)); }});
  table.add({"updater_install",
             {{"cancelJobs", ArgType::Bool, true}},
             [updates, shutdown = services.shutdown](Context& ctx, const Args& a) {
               // A missing cancelJobs counts as false, so the install asks before it cancels
               // anything.
               return install(ctx, *updates, shutdown, opt_bool(a, "cancelJobs").value_or(false));
             },
             Pool::Blocking});
}

}  // namespace lumanto::commands
