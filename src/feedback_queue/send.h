#pragma once
// One feedback sent to the platform, or queued when the platform can't be
// reached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Queued: the row carries the signed-in user's id, or none when signed out
// (or when the token's user is not known).
// The first post already carries the local id the row would be queued under.
core::Result<Json> submit_feedback(const platform_api::AccessTokenCache& tokens, const FeedbackArgs& args);

// The post of one payload; a 2xx answer must carry the UUID the platform gave
// the feedback, which it answers. Every post of one feedback carries the same
// `Idempotency-Key` (its local id), so that the platform can drop a copy of
// one it already has.
platform_api::ApiResult<std::string> post_feedback(const platform_api::PlatformApiClient& client,
                                                   const std::optional<std::string>& token, const Json& payload,
                                                   std::string_view idempotency_key);

}  // namespace lumanto::feedback_queue
