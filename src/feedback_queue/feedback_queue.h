#pragma once
// Feedback to the platform: sent at once, or kept in the local queue while the
// platform can't be reached and sent later, oldest first: when the connection
// comes back and when a row's next try comes due. Each row goes out under the
// identity it was written with: the user id is kept beside it (never a token),
// and it waits until that user is signed in again; a row written signed out
// goes without one. A row the platform refuses is kept as "failed" and listed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/error.h"
#include "core/json.h"
#include "platform_api/platform_api.h"

namespace lumanto::feedback_queue {

inline constexpr std::string_view kPendingMessage = "Sin conexión. El feedback se enviará más tarde.";
inline constexpr std::size_t kMinMessageBytes = 10;
inline constexpr std::size_t kMaxMessageBytes = 5000;

struct FeedbackArgs {
  std::string category;
  std::string message;
  std::optional<std::string> contact_email;
  std::optional<bool> want_response;
  std::optional<bool> diagnostics_consent;
  std::optional<std::string> current_screen;
};

// The body of the post and the stored payload, members always in this order.
Json feedback_payload(const FeedbackArgs& args, std::string_view trimmed_message,
                      const std::optional<std::string>& installation_id);

bool is_queueable_feedback_error(const platform_api::PlatformApiError& error);

// Seconds until the next try after `retries` failed resends.
std::int64_t resend_backoff_seconds(std::int64_t retries);

// Queued: the row carries the signed-in user's id, or none when signed out
// (or when the token's user is not known).
core::Result<Json> submit_feedback(const platform_api::AccessTokenCache& tokens, const FeedbackArgs& args);
core::Result<Json> list_pending_feedback();
core::Result<void> delete_pending_feedback(std::string_view local_id);

struct ResendSummary {
  int sent = 0;
  int deferred = 0;
  int failed = 0;
  // Rows left for a user who is not the one signed in.
  int waiting_for_sender = 0;
  // Deferred: when the row that found the platform unreachable is due again.
  std::optional<std::int64_t> retry_at;
};
// Which rows a pass takes: those whose next try is due, or every pending row
// (the platform has just become reachable, or their writer signed in).
enum class ResendScope { Due, All };
// One pass over the rows, oldest first; stops at the first answer that says
// the platform is still unreachable. A base that can't be used sends and
// changes nothing.
core::Result<ResendSummary> resend_pending_feedback(const platform_api::AccessTokenCache& tokens, std::int64_t now,
                                                    ResendScope scope = ResendScope::Due);

// The earliest next try among the pending rows that could go now (their
// sender signed in, or none), or nothing.
core::Result<std::optional<std::int64_t>> next_resend_due(const platform_api::AccessTokenCache& tokens);

// Runs the resend on a thread of its own, one pass at a time: on a change of
// the connection to online, on a sign-in, and when the next row comes due.
class FeedbackResender {
 public:
  explicit FeedbackResender(std::shared_ptr<const platform_api::AccessTokenCache> tokens);
  ~FeedbackResender();
  FeedbackResender(const FeedbackResender&) = delete;
  FeedbackResender& operator=(const FeedbackResender&) = delete;

  // A new verdict of the connection: a change to online starts a pass.
  void connection_changed(bool online);
  // Starts a pass over every pending row now, or right after the running one.
  void trigger();
  // A row was queued after a failed send: that send counts as its first try,
  // so the next one waits the first back-off.
  void queued();
  // Waits until no pass runs or is asked for (tests).
  void wait_idle();

 private:
  void run();

  std::shared_ptr<const platform_api::AccessTokenCache> tokens_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool stop_ = false;
  bool running_ = false;
  bool pass_asked_ = false;  // a pass over every row
  bool plan_asked_ = true;  // the rows a last run left are planned at start
  bool was_online_ = false;
  // Unix seconds of the next planned pass, if any.
  std::optional<std::int64_t> due_at_;
  // After an unreachable answer no row is tried before this time.
  std::int64_t hold_until_ = 0;
  std::thread thread_;
};

}  // namespace lumanto::feedback_queue
