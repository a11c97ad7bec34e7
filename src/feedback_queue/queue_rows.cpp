/*
 * Reads and deletes rows of the `pending_feedback` table, with the database opened anew in each
 * call. One reader builds JSON from rows of every status, newest first; the other gives typed rows
 * still pending, oldest first, which the resend pass and its planning take. A database error
 * partway ends the call as a failure, and the rows read so far are dropped.
 */
#include "feedback_queue/queue_rows.h"

#include "core/database.h"

namespace lumanto::feedback_queue {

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

core::Result<void> delete_pending_feedback(std::string_view local_id) {
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  // No condition on status, so a failed row can go as well as a pending one.
  auto del = db->prepare("DELETE FROM pending_feedback WHERE local_id = ?1");
  if (!del) return core::fail(del.error());
  del->bind(1, local_id);
  return del->run();
}

// The pending rows, oldest first; with `due_by`, only those due by then.
core::Result<std::vector<QueuedRow>> pending_rows(std::optional<std::int64_t> due_by) {
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  auto rows = db->prepare(
      "SELECT local_id, payload_json, retry_count, next_retry_at, sender_user_id FROM pending_feedback "
      "WHERE status = 'pending' AND (?1 IS NULL OR next_retry_at <= ?1) ORDER BY created_at ASC, rowid ASC");
  if (!rows) return core::fail(rows.error());
  // An empty `due_by` has to arrive as NULL to lift the time limit; with 1000, a row due at 1000
  // is taken and one due at 1001 is not.
  rows->bind(1, due_by);
  std::vector<QueuedRow> out;
  for (;;) {
    auto more = rows->step();
    if (!more) return core::fail(more.error());
    if (!*more) break;
    // Filled by position: the SELECT's columns and the members of `QueuedRow` must keep the same
    // order.
    out.push_back({rows->text(0), rows->text(1), rows->int64(2), rows->int64(3), rows->opt_text(4)});
  }
  return out;
}

}  // namespace lumanto::feedback_queue

