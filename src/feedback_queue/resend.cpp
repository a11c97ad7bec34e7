#include "feedback_queue/resend.h"

#include <algorithm>
#include <chrono>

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

}  // namespace

std::int64_t resend_backoff_seconds(std::int64_t retries) {
  std::int64_t wait = kBackoffBase;
  for (std::int64_t i = 1; i < retries && wait < kBackoffCap; ++i) wait *= 2;
  return std::min(wait, kBackoffCap);
}

core::Result<ResendSummary> resend_pending_feedback(const platform_api::AccessTokenCache& tokens, std::int64_t now,
                                                    ResendScope scope) {
  ResendSummary summary;
  const auto client = platform_api::build_platform_client();
  if (client.base_problem) {
    log::warn(kLogTarget, "queued feedback kept: the platform base can't be used");
    return summary;
  }
  auto due = pending_rows(scope == ResendScope::Due ? std::optional(now) : std::nullopt);
  if (!due) return core::fail(due.error());
  for (const auto& row : *due) {
    auto token = sending_token(tokens, row);
    if (!token) {
      ++summary.waiting_for_sender;
      continue;
    }
    auto db = core::open_database();
    if (!db) return core::fail(db.error());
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
      sent = post_feedback(client, *token, payload);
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
      auto upd = db->prepare(
          "UPDATE pending_feedback SET retry_count = ?2, next_retry_at = ?3, last_error_code = ?4 WHERE local_id = ?1");
      if (!upd) return core::fail(upd.error());
      std::int64_t retries = row.retry_count + 1;
      std::int64_t next = now + resend_backoff_seconds(retries);
      upd->bind(1, row.local_id).bind(2, retries).bind(3, next).bind(4, error.code());
      if (auto r = upd->run(); !r) return core::fail(r.error());
      ++summary.deferred;
      summary.retry_at = next;
      // Still unreachable: the rest waits for the next chance.
      break;
    }
    auto upd = db->prepare("UPDATE pending_feedback SET status = 'failed', last_error_code = ?2 WHERE local_id = ?1");
    if (!upd) return core::fail(upd.error());
    upd->bind(1, row.local_id).bind(2, error_code_of(error));
    if (auto r = upd->run(); !r) return core::fail(r.error());
    log::warn(kLogTarget, "queued feedback refused by the platform", {{"code", error_code_of(error)}});
    ++summary.failed;
  }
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
