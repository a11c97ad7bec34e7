#pragma once
// The rows of the local queue: the list the interface shows, a row's
// removal, and the pending rows a resend takes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace lumanto::feedback_queue {

core::Result<Json> list_pending_feedback();
core::Result<void> delete_pending_feedback(std::string_view local_id);

struct QueuedRow {
  std::string local_id;
  std::string payload;
  std::int64_t retry_count = 0;
  std::int64_t next_retry_at = 0;
  std::optional<std::string> sender;
};

// The pending rows, oldest first; with `due_by`, only those due by then.
core::Result<std::vector<QueuedRow>> pending_rows(std::optional<std::int64_t> due_by);

}  // namespace lumanto::feedback_queue
