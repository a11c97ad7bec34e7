#pragma once
// One resend pass over the queued rows, and when the next one is due.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "platform_api/platform_api.h"

namespace lumanto::feedback_queue {

inline constexpr std::string_view kLogTarget = "lumanto_desktop_lib::feedback_queue";

// Unix seconds: the clock of a row's creation and next try.
using core::unix_now;

// Seconds until the next try after `retries` failed resends.
std::int64_t resend_backoff_seconds(std::int64_t retries);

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
// changes nothing. Each row's try is recorded (its count and next try) before
// its post, since the post may reach the platform whatever happens to this
// process after. A post the platform refuses for a stale token renews the
// sender's token once and goes again; a sender whose session can't be renewed
// keeps the row pending until that sender signs in again.
core::Result<ResendSummary> resend_pending_feedback(platform_api::AccessTokenCache& tokens, std::int64_t now,
                                                    ResendScope scope = ResendScope::Due);

// The earliest next try among the pending rows that could go now (their
// sender signed in, or none), or nothing.
core::Result<std::optional<std::int64_t>> next_resend_due(const platform_api::AccessTokenCache& tokens);

}  // namespace lumanto::feedback_queue
