#pragma once
// Feedback to the platform: sent at once, or kept in the local queue while the
// platform can't be reached and sent later, oldest first, when the connection
// comes back. A row the platform refuses is kept as "failed" and listed.
#include <atomic>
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

core::Result<Json> submit_feedback(const platform_api::AccessTokenCache& tokens, const FeedbackArgs& args);
core::Result<Json> list_pending_feedback();
core::Result<void> delete_pending_feedback(std::string_view local_id);

struct ResendSummary {
  int sent = 0;
  int deferred = 0;
  int failed = 0;
};
// One pass over the rows that are due, oldest first; stops at the first
// answer that says the platform is still unreachable.
core::Result<ResendSummary> resend_pending_feedback(const platform_api::AccessTokenCache& tokens, std::int64_t now);

// Runs the resend on a thread of its own, one pass at a time, each time the
// connection becomes online.
class FeedbackResender {
 public:
  explicit FeedbackResender(std::shared_ptr<const platform_api::AccessTokenCache> tokens);
  ~FeedbackResender();
  FeedbackResender(const FeedbackResender&) = delete;
  FeedbackResender& operator=(const FeedbackResender&) = delete;

  // A new verdict of the connection: a change to online starts a pass.
  void connection_changed(bool online);
  // Starts a pass unless one runs; a pass asked for meanwhile runs after it.
  void trigger();
  // Waits for the running pass, if any (tests).
  void wait_idle();

 private:
  void run();

  std::shared_ptr<const platform_api::AccessTokenCache> tokens_;
  std::mutex mutex_;
  std::thread thread_;
  bool running_ = false;
  bool again_ = false;
  bool was_online_ = false;
};

}  // namespace lumanto::feedback_queue
