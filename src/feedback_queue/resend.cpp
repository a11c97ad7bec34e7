#include "feedback_queue/resend.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/database.h"
#include "core/log.h"
#include "feedback_queue/queue_rows.h"
#include "feedback_queue/send.h"

namespace lumanto::feedback_queue {

namespace {

constexpr std::int64_t kBackoffBase = 30;
constexpr std::int64_t kBackoffCap = 3600;

std::string error_code_of(const platform_api::PlatformApiError& e) {
  return e.kind() == platform_api::PlatformApiError::Kind::Protocol ? "PROTOCOL" : e.code();
}

// A row can go now when it was written signed out, or when its writer is the
// user signed in: the token to send it with (none for the former).
std::optional<std::optional<std::string>> sending_token(const platform_api::AccessTokenCache& tokens,
                                                        const QueuedRow& row) {
  if (!row.sender) return std::optional<std::string>();
  auto token = tokens.token_for(*row.sender);
  if (!token) return std::nullopt;
  return token;
}

// A renewed token for `sender` after the platform refused `used`; nothing
// when it can't be had (`unreachable` says whether the platform was not
// reached). A token renewed meanwhile by another call is taken as it is, and
// one renewed for another user who signed in meanwhile is never used.
std::optional<std::string> renewed_token(platform_api::AccessTokenCache& tokens, const std::string& sender,
                                         const std::string& used, bool& unreachable) {
  unreachable = false;
  auto current = tokens.token_for(sender);
  if (!current) return std::nullopt;
  if (*current != used) return current;
  auto renewed = platform_api::refresh_access_token(tokens, &unreachable);
  if (!renewed) {
    log::warn(kLogTarget, "the sender's token of queued feedback could not be renewed");
    return std::nullopt;
  }
  current = tokens.token_for(sender);
  if (!current || *current != *renewed) return std::nullopt;
  return current;
}

}  // namespace

std::int64_t resend_backoff_seconds(std::int64_t retries) {
  std::int64_t wait = kBackoffBase;
  for (std::int64_t i = 1; i < retries && wait < kBackoffCap; ++i) wait *= 2;
  return std::min(wait, kBackoffCap);
}

core::Result<ResendSummary> resend_pending_feedback(platform_api::AccessTokenCache& tokens, std::int64_t now,
                                                    ResendScope scope) {
  ResendSummary summary;
  const auto client = platform_api::build_platform_client();
  if (client.base_problem) {
    log::warn(kLogTarget, "queued feedback kept: the platform base can't be used");
    return summary;
  }
  auto due = pending_rows(scope == ResendScope::Due ? std::optional(now) : std::nullopt);
  if (!due) return core::fail(due.error());
  // Senders whose session could not be renewed in this pass: their other rows
  // wait too, without another try.
  std::set<std::string, std::less<>> expired;
  for (const auto& row : *due) {
    auto token = sending_token(tokens, row);
    if (!token) {
      ++summary.waiting_for_sender;
      continue;
    }
    auto db = core::open_database();
    if (!db) return core::fail(db.error());
    if (row.sender && expired.contains(*row.sender)) {
      // Not tried, and not due again before the sender's next chance.
      auto later = db->prepare("UPDATE pending_feedback SET next_retry_at = ?2 WHERE local_id = ?1");
      if (!later) return core::fail(later.error());
      later->bind(1, row.local_id).bind(2, now + resend_backoff_seconds(row.retry_count + 1));
      if (auto r = later->run(); !r) return core::fail(r.error());
      ++summary.waiting_for_sender;
      continue;
    }
    auto set_code = [&](std::string_view sql, std::string_view code) -> core::Result<void> {
      auto upd = db->prepare(sql);
      if (!upd) return core::fail(upd.error());
      upd->bind(1, row.local_id).bind(2, code);
      return upd->run();
    };
    Json payload;
    try {
      payload = Json::parse(row.payload);
    } catch (const Json::exception&) {
      payload = nullptr;
    }
    // A row whose payload can't be read again can never be sent: kept, marked.
    std::optional<platform_api::ApiResult<std::string>> sent;
    if (!payload.is_object()) {
      sent = std::unexpected(platform_api::PlatformApiError::protocol("stored payload unreadable"));
    } else {
      // Marked as tried before the post: a post may reach the platform even
      // when this process dies before the answer, and the next run then
      // waits its back-off (the key lets the platform drop the copy).
      const std::int64_t retries = row.retry_count + 1;
      auto mark = db->prepare("UPDATE pending_feedback SET retry_count = ?2, next_retry_at = ?3 WHERE local_id = ?1");
      if (!mark) return core::fail(mark.error());
      mark->bind(1, row.local_id).bind(2, retries).bind(3, now + resend_backoff_seconds(retries));
      if (auto r = mark->run(); !r) return core::fail(r.error());
      summary.retry_at = now + resend_backoff_seconds(retries);
      sent = post_feedback(client, *token, payload, row.local_id);
      if (!*sent && row.sender && platform_api::is_stale_token_error(sent->error())) {
        // A token past its lifetime (an hour offline): renewed once, then the
        // same post again.
        bool unreachable = false;
        auto renewed = renewed_token(tokens, *row.sender, **token, unreachable);
        if (renewed) {
          sent = post_feedback(client, *renewed, payload, row.local_id);
        } else if (unreachable) {
          sent = std::unexpected(platform_api::PlatformApiError::network("token renewal: platform unreachable"));
        }
      }
    }
    if (*sent) {
      auto del = db->prepare("DELETE FROM pending_feedback WHERE local_id = ?1");
      if (!del) return core::fail(del.error());
      del->bind(1, row.local_id);
      if (auto r = del->run(); !r) return core::fail(r.error());
      ++summary.sent;
      continue;
    }
    const auto& error = sent->error();
    if (is_queueable_feedback_error(error)) {
      if (auto r = set_code("UPDATE pending_feedback SET last_error_code = ?2 WHERE local_id = ?1", error.code()); !r)
        return core::fail(r.error());
      ++summary.deferred;
      // Still unreachable: the rest waits for the next chance.
      break;
    }
    if (row.sender && platform_api::is_stale_token_error(error)) {
      // The sender's session is over: the row stays pending for that sender's
      // next sign-in, never given up.
      expired.insert(*row.sender);
      if (auto r = set_code("UPDATE pending_feedback SET last_error_code = ?2 WHERE local_id = ?1", error.code()); !r)
        return core::fail(r.error());
      log::info(kLogTarget, "queued feedback waits for its sender to sign in again");
      ++summary.waiting_for_sender;
      continue;
    }
    if (auto r = set_code("UPDATE pending_feedback SET status = 'failed', last_error_code = ?2 WHERE local_id = ?1",
                          error_code_of(error));
        !r)
      return core::fail(r.error());
    log::warn(kLogTarget, "queued feedback refused by the platform", {{"code", error_code_of(error)}});
    ++summary.failed;
  }
  if (summary.deferred == 0) summary.retry_at.reset();
  return summary;
}

core::Result<std::optional<std::int64_t>> next_resend_due(const platform_api::AccessTokenCache& tokens) {
  auto rows = pending_rows(std::nullopt);
  if (!rows) return core::fail(rows.error());
  std::optional<std::int64_t> earliest;
  for (const auto& row : *rows)
    if (sending_token(tokens, row) && (!earliest || row.next_retry_at < *earliest)) earliest = row.next_retry_at;
  return earliest;
}

}  // namespace lumanto::feedback_queue
