// The feedback commands of the bridge: send or queue, and the queue's list.
#include "commands/command_table.h"
#include "feedback_queue/feedback_queue.h"

namespace lumanto::commands {

namespace {
using core::Result;

// Registers the commands that submit feedback, list what is queued and delete a queued entry. A
// submission is copied from the checked arguments into one record and passed to the queue module
// with the shared token cache. When the reply says the feedback is pending, the resender is told
// about it. Optional booleans keep three states, so an unanswered consent stays distinct from a
// refusal.
std::optional<bool> opt_bool(const Args& args, std::string_view key) {
  const Json& v = args[key];
  if (v.is_boolean()) return v.get<bool>();
  return std::nullopt;
}

Result<Json> submit_feedback(const platform_api::AccessTokenCache& tokens, const Args& args) {
  feedback_queue::FeedbackArgs f;
  f.category = args.str("category");
  f.message = args.str("message");
  f.contact_email = args.opt_str("contactEmail");
  f.want_response = opt_bool(args, "wantResponse");
  f.diagnostics_consent = opt_bool(args, "diagnosticsConsent");
  f.current_screen = args.opt_str("currentScreen");
  return feedback_queue::submit_feedback(tokens, f);
}
}  // namespace

void register_feedback_commands(CommandTable& table, std::shared_ptr<platform_api::AccessTokenCache> tokens,
                                std::shared_ptr<feedback_queue::FeedbackResender> resend) {
  table.add({"submit_feedback",
             {{"category", ArgType::String},
              {"message", ArgType::String},
              {"contactEmail", ArgType::String, true},
              {"wantResponse", ArgType::Bool, true},
              {"diagnosticsConsent", ArgType::Bool, true},
              {"currentScreen", ArgType::String, true}},
             [tokens, resend](Context&, const Args& a) {
               auto reply = submit_feedback(*tokens, a);
               // The reply is tested first because a failed one has no value to read, and the
               // resender pointer may be null. Its result is discarded, so the caller gets the
               // same reply either way.
               if (reply && (*reply)["status"] == "pending" && resend) (void)resend->queued();
               return reply;
             },
             Pool::Network});
  table.add({"list_pending_feedback", {}, [](Context&, const Args&) { return feedback_queue::list_pending_feedback(); }});
  table.add({"delete_pending_feedback",
             {{"localId", ArgType::String}},
             [](Context&, const Args& a) -> Result<Json> {
               if (auto r = feedback_queue::delete_pending_feedback(a.str("localId")); !r) return core::fail(r.error());
               return Json(nullptr);
             }});
}

}  // namespace lumanto::commands
