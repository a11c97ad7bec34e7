/*
 * Sends feedback to the platform and keeps in the pending_feedback table what could not be
 * delivered because the platform was unreachable. submit_feedback posts at once and stores a row
 * only in that case; resend_pending_feedback later walks the rows and deletes, defers or marks
 * them failed. FeedbackResender runs these passes on one background thread, steered by flags under
 * its mutex, and plans the next pass from the earliest row that can be sent. Its mutex is released
 * during network and database work, so callers that set a flag are not held up by a pass.
 */
#include "feedback_queue/feedback_queue.h"

#include <chrono>

#include "core/clock.h"
#include "core/database.h"
#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"
#include "core/version.h"

namespace lumanto::feedback_queue {

namespace {

constexpr std::string_view kLogTarget = "lumanto_desktop_lib::feedback_queue";
// Both in seconds: the first wait and the longest one.
constexpr std::int64_t kBackoffBase = 30;
constexpr std::int64_t kBackoffCap = 3600;
using core::unix_now;

// A 2xx answer must carry the UUID the platform gave the feedback.
platform_api::Read<std::string> read_sent_id(const Json& v) {
  if (auto o = platform_api::expect_object(v, "struct FeedbackCreated"); !o) return std::unexpected(o.error());
  auto id = platform_api::member(v, "id");
  if (!id) return std::unexpected(id.error());
  auto uuid = platform_api::read_uuid(**id);
  if (!uuid) return std::unexpected(uuid.error() + " for field `id`");
  return uuid;
}

platform_api::ApiResult<std::string> post_feedback(const platform_api::PlatformApiClient& client,
                                                   const std::optional<std::string>& token, const Json& payload) {
  return platform_api::as_record<std::string>(platform_api::post_json(client, "/feedback", payload, token),
                                              read_sent_id);
}

// Protocol errors are stored under one fixed code; the other kinds keep the code they carry.
std::string error_code_of(const platform_api::PlatformApiError& e) {
  return e.kind() == platform_api::PlatformApiError::Kind::Protocol ? "PROTOCOL" : e.code();
}

}  // namespace

// Every key is written each time, with null for an absent value, so the payload has the same shape
// whatever the user filled in.
Json feedback_payload(const FeedbackArgs& a, std::string_view trimmed_message,
                      const std::optional<std::string>& installation_id) {
  Json p = Json::object();
  p["category"] = a.category;
  p["message"] = std::string(trimmed_message);
  p["contact_email"] = or_null(a.contact_email);
  p["want_response"] = or_null(a.want_response);
  p["installation_id"] = or_null(installation_id);
  p["app_version"] = std::string(core::kAppVersion);
  p["platform"] = std::string(platform_api::platform_name());
  p["locale"] = nullptr;
  p["current_screen"] = or_null(a.current_screen);
  p["diagnostics_consent"] = or_null(a.diagnostics_consent);
  // Only an explicit yes adds the architecture; no answer counts as no.
  if (a.diagnostics_consent.value_or(false))
    p["diagnostics_metadata"] = Json::object({{"architecture", platform_api::machine_architecture()}});
  else
    p["diagnostics_metadata"] = nullptr;
  return p;
}

// The one test that separates "try again later" from "final", shared by the first send and the
// resends: a change here alters both what is stored and what is marked failed.
bool is_queueable_feedback_error(const platform_api::PlatformApiError& e) { return e.unreachable(); }

// Doubles from 30 s for each retry after the first: 1 gives 30, 2 gives 60, 3 gives 120, 7 gives
// 1920, and 8 reaches 3840, cut to 3600. The loop stops once the cap is passed, so a huge count
// neither overflows nor runs long; 0 gives 30 too.
std::int64_t resend_backoff_seconds(std::int64_t retries) {
  std::int64_t wait = kBackoffBase;
  for (std::int64_t i = 1; i < retries && wait < kBackoffCap; ++i) wait *= 2;
  return std::min(wait, kBackoffCap);
}

core::Result<Json> submit_feedback(const platform_api::AccessTokenCache& tokens, const FeedbackArgs& args) {
  std::string_view message = core::trim(args.message);
  // The limits apply to the trimmed text and count bytes, so an accented letter in UTF-8 counts as
  // more than one.
  if (message.size() < kMinMessageBytes || message.size() > kMaxMessageBytes)
    return core::fail(core::AppError::validation("FEEDBACK_INVALID"));
  Json payload = feedback_payload(args, message, std::nullopt);
  // Token and user id come from one reading of the session, so a row stored below belongs to the
  // user whose token was tried, even if the sign-in changes during the post.
  const auto session = tokens.session();
  auto sent = post_feedback(platform_api::build_platform_client(), session.token, payload);
  if (sent) return Json::object({{"status", "sent"}, {"id", *sent}});
  // A refusal goes back to the caller and nothing is stored, since the same message would be
  // refused again.
  if (!is_queueable_feedback_error(sent.error())) return core::fail(core::AppError::msg(sent.error().display()));

  std::string local_id = core::uuid_v4();
  std::int64_t created_at = unix_now();
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  // By default dump throws on invalid UTF-8; replace puts a substitute character there, so the
  // message can still be stored.
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  // next_retry_at takes the creation time, so the row is due from the start; the pause before its
  // first resend comes from the hold set in FeedbackResender::queued. A null sender marks a row
  // written signed out.
  auto insert = db->prepare(
      "INSERT INTO pending_feedback (local_id, payload_json, created_at, retry_count, next_retry_at, status, "
      "sender_user_id) VALUES (?1, ?2, ?3, 0, ?3, 'pending', ?4)");
  if (!insert) return core::fail(insert.error());
  insert->bind(1, local_id).bind(2, text).bind(3, created_at).bind(4, session.user_id);
  if (auto r = insert->run(); !r) return core::fail(r.error());
  Json reply = Json::object();
  reply["status"] = "pending";
  reply["local_id"] = local_id;
  reply["message"] = std::string(kPendingMessage);
  return reply;
}

// Failed rows are listed as well as pending ones. The rowid settles the order of rows created in
// the same second.
core::Result<Json> list_pending_feedback() {
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  auto rows = db->prepare(
      "SELECT local_id, payload_json, created_at, retry_count, status, last_error_code FROM pending_feedback "
      "ORDER BY created_at DESC, rowid DESC");
  if (!rows) return core::fail(rows.error());
  Json out = Json::array();
  for (;;) {
    auto more = rows->step();
    if (!more) return core::fail(more.error());
    if (!*more) break;
    Json row = Json::object();
    row["local_id"] = rows->text(0);
    row["payload_json"] = rows->text(1);
    row["created_at"] = rows->int64(2);
    row["retry_count"] = rows->int64(3);
    row["status"] = rows->text(4);
    auto code = rows->opt_text(5);
    row["last_error_code"] = or_null(code);
    out.push_back(std::move(row));
  }
  return out;
}

// Status is not looked at, so a row marked failed can be removed as well as a pending one.
core::Result<void> delete_pending_feedback(std::string_view local_id) {
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  auto del = db->prepare("DELETE FROM pending_feedback WHERE local_id = ?1");
  if (!del) return core::fail(del.error());
  del->bind(1, local_id);
  return del->run();
}

namespace {

struct QueuedRow {
  std::string local_id;
  std::string payload;
  std::int64_t retry_count = 0;
  std::int64_t next_retry_at = 0;
  std::optional<std::string> sender;
};

// The pending rows, oldest first; with `due_by`, only those due by then.
core::Result<std::vector<QueuedRow>> pending_rows(std::optional<std::int64_t> due_by) {
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  auto rows = db->prepare(
      "SELECT local_id, payload_json, retry_count, next_retry_at, sender_user_id FROM pending_feedback "
      "WHERE status = 'pending' AND (?1 IS NULL OR next_retry_at <= ?1) ORDER BY created_at ASC, rowid ASC");
  if (!rows) return core::fail(rows.error());
  // An empty due_by binds null, which makes the first half of the OR true and switches the time
  // filter off.
  rows->bind(1, due_by);
  // Rows are copied out in full, so no read of the table stays open while the caller posts,
  // deletes and updates.
  std::vector<QueuedRow> out;
  for (;;) {
    auto more = rows->step();
    if (!more) return core::fail(more.error());
    if (!*more) break;
    out.push_back({rows->text(0), rows->text(1), rows->int64(2), rows->int64(3), rows->opt_text(4)});
  }
  return out;
}

// A row can go now when it was written signed out, or when its writer is the
// user signed in: the token to send it with (none for the former).
std::optional<std::optional<std::string>> sending_token(const platform_api::AccessTokenCache& tokens,
                                                        const QueuedRow& row) {
  // The two levels differ: an empty outer value means the row must wait, an empty inner one means
  // it is sent without a token.
  if (!row.sender) return std::optional<std::string>();
  auto token = tokens.token_for(*row.sender);
  if (!token) return std::nullopt;
  return token;
}

}  // namespace

// One pass over the queue. A database error ends it and is returned, while rows already handled
// keep their new state; an unreachable platform also ends it, but counts as a normal result.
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
      // The row is left as it is, with no retry counted, until its writer is signed in again.
      ++summary.waiting_for_sender;
      continue;
    }
    // Opened before the post, so a database that can't be opened ends the pass with this row
    // unsent. Opened afterwards, a delivered message could keep its row and be sent twice.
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
    // JSON that parses but is not an object, such as a list, is treated as unreadable too.
    if (!payload.is_object()) {
      sent = std::unexpected(platform_api::PlatformApiError::protocol("stored payload unreadable"));
    } else {
      sent = post_feedback(client, *token, payload);
    }
    // This tests the result inside the optional, which both branches above have filled.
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
      // With two failures stored and a pass started at 1000, retries becomes 3, the wait 120 s and
      // the next try 1120.
      std::int64_t retries = row.retry_count + 1;
      std::int64_t next = now + resend_backoff_seconds(retries);
      upd->bind(1, row.local_id).bind(2, retries).bind(3, next).bind(4, error.code());
      if (auto r = upd->run(); !r) return core::fail(r.error());
      ++summary.deferred;
      // Reported so that run() can hold back the whole queue: the rows after this one keep their
      // earlier due times and would otherwise set off a new pass at once.
      summary.retry_at = next;
      // Still unreachable: the rest waits for the next chance.
      break;
    }
    // Any other error is final. The status takes the row out of pending_rows, while the list still
    // shows it with its code.
    auto upd = db->prepare("UPDATE pending_feedback SET status = 'failed', last_error_code = ?2 WHERE local_id = ?1");
    if (!upd) return core::fail(upd.error());
    upd->bind(1, row.local_id).bind(2, error_code_of(error));
    if (auto r = upd->run(); !r) return core::fail(r.error());
    log::warn(kLogTarget, "queued feedback refused by the platform", {{"code", error_code_of(error)}});
    ++summary.failed;
  }
  return summary;
}

// Rows that must wait for their sender are left out; otherwise one already due would keep waking
// the resender for nothing. Empty when no row can be sent.
core::Result<std::optional<std::int64_t>> next_resend_due(const platform_api::AccessTokenCache& tokens) {
  auto rows = pending_rows(std::nullopt);
  if (!rows) return core::fail(rows.error());
  std::optional<std::int64_t> earliest;
  for (const auto& row : *rows)
    if (sending_token(tokens, row) && (!earliest || row.next_retry_at < *earliest)) earliest = row.next_retry_at;
  return earliest;
}

// The thread starts during construction, and members are initialised in the order they are
// declared, so whatever run() uses must be declared before thread_.
FeedbackResender::FeedbackResender(std::shared_ptr<const platform_api::AccessTokenCache> tokens)
    : tokens_(std::move(tokens)), thread_([this] { run(); }) {}

// The flag is set under the lock so that run() can't miss it between its check and its wait. A
// pass under way is not cut short: join waits for it.
FeedbackResender::~FeedbackResender() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Only a change from offline to online asks for a pass; repeated online reports do nothing.
// trigger() locks the same mutex, so it is called after the block has released it.
void FeedbackResender::connection_changed(bool online) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    start = online && !was_online_;
    was_online_ = online;
  }
  if (start) trigger();
}

// Calls made before the thread gets to them merge into one pass. One made during a pass leads to
// another after it, as the flag is cleared when a pass starts.
void FeedbackResender::trigger() {
  {
    std::lock_guard lock(mutex_);
    pass_asked_ = true;
  }
  wake_.notify_all();
}

// For a row just stored after a failed send: the hold keeps the timer off for at least 30 s, and
// max keeps a longer hold already set. Only a new plan is asked for, not a pass.
void FeedbackResender::queued() {
  {
    std::lock_guard lock(mutex_);
    hold_until_ = std::max(hold_until_, unix_now() + resend_backoff_seconds(1));
    plan_asked_ = true;
  }
  wake_.notify_all();
}

// Each turn does one thing and then looks at the flags again: stop, plan, wait or run a pass. The
// lock is held throughout except while waiting or working.
void FeedbackResender::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) return;
    // A requested pass goes before planning, because it changes the rows and asks for a new plan
    // when it ends.
    if (plan_asked_ && !pass_asked_) {
      // Cleared before unlocking, so a request that arrives during the query stays set and is
      // planned on the next turn.
      plan_asked_ = false;
      lock.unlock();
      auto due = next_resend_due(*tokens_);
      if (!due) log::warn(kLogTarget, "feedback resend not planned", {{"error", due.error().display()}});
      lock.lock();
      // The later of the two times wins: a row due at 1000 under a hold until 1030 gives 1030.
      // With no row to send there is no timer.
      if (due) due_at_ = *due ? std::optional(std::max(**due, hold_until_)) : std::nullopt;
      continue;
    }
    const bool timer_due = due_at_ && unix_now() >= *due_at_;
    if (!pass_asked_ && !timer_due) {
      if (due_at_) {
        // Due times are Unix seconds, hence the system clock. An early or spurious wake does no
        // harm, as the loop checks every condition again.
        auto at = std::chrono::system_clock::time_point(std::chrono::seconds(*due_at_));
        wake_.wait_until(lock, at);
      } else {
        wake_.wait(lock);
      }
      continue;
    }
    // A pass asked for (a reconnection, a sign-in) tries every row at once.
    const ResendScope scope = pass_asked_ ? ResendScope::All : ResendScope::Due;
    // A requested pass drops the hold, since it follows a sign that sending may work now.
    if (pass_asked_) hold_until_ = 0;
    pass_asked_ = false;
    // Set in the same locked stretch that clears pass_asked_, so wait_idle never finds both false
    // while the pass has yet to run.
    running_ = true;
    lock.unlock();
    const std::int64_t now = unix_now();
    auto summary = resend_pending_feedback(*tokens_, now, scope);
    if (!summary)
      log::warn(kLogTarget, "feedback resend failed", {{"error", summary.error().display()}});
    else if (summary->sent + summary->deferred + summary->failed > 0)
      log::info(kLogTarget, "feedback resend",
                {{"sent", std::to_string(summary->sent)},
                 {"deferred", std::to_string(summary->deferred)},
                 {"failed", std::to_string(summary->failed)}});
    lock.lock();
    running_ = false;
    // The hold covers rows the pass did not reach, whose own due times may already be past.
    if (summary && summary->retry_at) hold_until_ = *summary->retry_at;
    // A pass that could not run is tried again after the shortest wait.
    if (!summary) hold_until_ = now + resend_backoff_seconds(1);
    // The pass may have removed or moved rows, so the old due time is dropped and worked out
    // again.
    plan_asked_ = true;
    due_at_.reset();
    idle_.notify_all();
  }
}

// Returns once no pass is running or asked for; a plan still to be made, or a timer set for later,
// does not count.
void FeedbackResender::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return stop_ || (!running_ && !pass_asked_); });
}

}  // namespace lumanto::feedback_queue
