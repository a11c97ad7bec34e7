#include "downloads/registry.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/clock.h"
#include "core/database.h"
#include "core/text.h"

namespace lumanto::downloads {

namespace fs = std::filesystem;

RowWriter::RowWriter() : thread_([this] { loop(); }) {}

RowWriter::~RowWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void RowWriter::push(DownloadJob job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  cv_.notify_all();
}

void RowWriter::flush() {
  std::unique_lock lock(mutex_);
  ++flushing_;
  cv_.notify_all();
  cv_.wait(lock, [this] { return queue_.empty() && !busy_; });
  --flushing_;
}

void RowWriter::loop() {
  std::unique_lock lock(mutex_);
  auto last_write = std::chrono::steady_clock::time_point{};
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything is written
    // Each row write syncs the database file to disk: a burst of progress
    // changes collapses into the newest row of each job instead.
    auto due = last_write + kRowGap;
    if (!is_terminal(queue_.front().status) && std::chrono::steady_clock::now() < due)
      cv_.wait_until(lock, due, [this] { return stopping_ || flushing_ > 0; });
    DownloadJob job = std::move(queue_.front());
    queue_.pop_front();
    // Of several queued changes of one job only the newest needs writing.
    bool newer_queued = std::any_of(queue_.begin(), queue_.end(), [&](const DownloadJob& j) { return j.id == job.id; });
    busy_ = true;
    lock.unlock();
    if (!newer_queued) {
      (void)upsert_download_job(job);
      last_write = std::chrono::steady_clock::now();
    }
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

namespace {

bool material_change(const DownloadJob& a, const DownloadJob& b) {
  if (a.status != b.status) return true;
  if (a.progress.has_value() != b.progress.has_value()) return true;
  if (a.progress && (std::isnan(*a.progress) || std::isnan(*b.progress) || *a.progress != *b.progress)) return true;
  return a.phase_label != b.phase_label || a.downloaded_bytes != b.downloaded_bytes ||
         a.total_bytes != b.total_bytes || a.final_filename != b.final_filename || a.output_path != b.output_path ||
         a.error_code != b.error_code;
}

std::optional<std::int64_t> as_i64(const std::optional<std::uint64_t>& v) {
  if (!v) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

}  // namespace

std::optional<DownloadJob> download_job_snapshot(DownloadsState& state, const std::string& id) {
  std::lock_guard lock(state.registry_mutex);
  auto it = state.registry.find(id);
  if (it == state.registry.end()) return std::nullopt;
  return it->second;
}

std::vector<DownloadJob> active_download_jobs(DownloadsState& state) {
  std::vector<DownloadJob> out;
  std::lock_guard lock(state.registry_mutex);
  for (auto& [id, job] : state.registry)
    if (is_active(job.status)) out.push_back(job);
  return out;
}

std::vector<DownloadJob> live_download_jobs(DownloadsState& state) {
  std::vector<DownloadJob> out;
  std::lock_guard lock(state.registry_mutex);
  out.reserve(state.order.size());
  for (auto& id : state.order) out.push_back(state.registry.at(id));
  return out;
}

bool insert_download_job(DownloadsState& state, const DownloadJob& job) {
  std::lock_guard lock(state.registry_mutex);
  for (auto& [id, other] : state.registry)
    if (other.tool_slug == job.tool_slug && other.source_url == job.source_url && is_active(other.status))
      return false;
  state.registry.emplace(job.id, job);
  state.order.push_back(job.id);
  return true;
}

std::optional<DownloadJob> update_download_job(DownloadsState& state, core::Host& host, const std::string& id,
                                               const std::function<void(DownloadJob&)>& change) {
  DownloadJob copy;
  {
    std::lock_guard lock(state.registry_mutex);
    auto it = state.registry.find(id);
    if (it == state.registry.end()) return std::nullopt;
    DownloadJob& job = it->second;
    if (is_terminal(job.status)) return std::nullopt;
    DownloadJob old = job;
    change(job);
    if (!is_status_transition_allowed(old.status, job.status) || !material_change(old, job)) {
      job = std::move(old);
      return std::nullopt;
    }
    touch_download_job(job);
    copy = job;
    // Queued under the lock, so rows reach the writer in revision order.
    state.rows.push(copy);
  }
  emit_download_update(host, copy);
  return copy;
}

DownloadResult<void> upsert_download_job(const DownloadJob& job) {
  auto db = core::open_database();
  if (!db) return fail(DownloadErrorCode::free(db.error().display()));
  // The revision guard keeps an older change from overwriting a newer row.
  auto st = db->prepare(
      "INSERT INTO download_jobs (id, tool_slug, kind, display_title, source_title, status, progress, "
      "downloaded_bytes, total_bytes, output_path, created_at, started_at, finished_at, error_code, error_message, "
      "phase_label, revision, updated_at, final_filename, source_url) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20) "
      "ON CONFLICT(id) DO UPDATE SET display_title = excluded.display_title, source_title = excluded.source_title, "
      "status = excluded.status, progress = excluded.progress, downloaded_bytes = excluded.downloaded_bytes, "
      "total_bytes = excluded.total_bytes, output_path = excluded.output_path, started_at = excluded.started_at, "
      "finished_at = excluded.finished_at, error_code = excluded.error_code, error_message = excluded.error_message, "
      "phase_label = excluded.phase_label, revision = excluded.revision, updated_at = excluded.updated_at, "
      "final_filename = excluded.final_filename, source_url = excluded.source_url "
      "WHERE excluded.revision >= download_jobs.revision");
  if (!st) return fail(DownloadErrorCode::free(st.error().display()));
  std::optional<std::string> out_path;
  if (job.output_path) out_path = core::to_utf8_lossy(*job.output_path);
  st->bind(1, job.id)
      .bind(2, job.tool_slug)
      .bind(3, to_string(job.kind))
      .bind(4, job.display_title)
      .bind(5, job.source_title)
      .bind(6, to_string(job.status))
      .bind(7, job.progress ? static_cast<double>(*job.progress) : 0.0)
      .bind(8, as_i64(job.downloaded_bytes))
      .bind(9, as_i64(job.total_bytes))
      .bind(10, out_path)
      .bind(11, job.created_at)
      .bind(12, job.started_at)
      .bind(13, job.finished_at)
      .bind(14, job.error_code)
      .bind(15, job.error_message)
      .bind(16, job.phase_label)
      .bind(17, static_cast<std::int64_t>(job.revision))
      .bind(18, job.updated_at)
      .bind(19, job.final_filename)
      .bind(20, job.source_url);
  if (auto r = st->run(); !r) return fail(DownloadErrorCode::free(r.error().display()));
  return {};
}

void emit_download_event(core::Host& host, std::string_view event, const DownloadJob& job) {
  try {
    host.emit(event, to_json(job));
  } catch (...) {
    // A job that can't be written as JSON is not announced; nothing else is lost.
  }
}

namespace {
void emit_set(core::Host& host, std::string_view first, const DownloadJob& job) {
  emit_download_event(host, first, job);
  emit_download_event(host, kDownloadStatusEvent, job);
  emit_download_event(host, kDownloadJobUpdatedEvent, job);
}
}  // namespace

void emit_download_completed(core::Host& host, const DownloadJob& job) { emit_set(host, kDownloadCompletedEvent, job); }
void emit_download_failed(core::Host& host, const DownloadJob& job) { emit_set(host, kDownloadFailedEvent, job); }
void emit_download_cancelled(core::Host& host, const DownloadJob& job) { emit_set(host, kDownloadCancelledEvent, job); }

void emit_download_update(core::Host& host, const DownloadJob& job) {
  switch (job.status) {
    case DownloadStatus::Completed: return emit_download_completed(host, job);
    case DownloadStatus::Failed: return emit_download_failed(host, job);
    case DownloadStatus::Cancelled: return emit_download_cancelled(host, job);
    default: return emit_set(host, kDownloadProgressEvent, job);
  }
}

void add_download_cancel_request(DownloadsState& state, const std::string& id) {
  std::lock_guard lock(state.cancel_mutex);
  state.cancel_requests.insert(id);
}

bool is_download_cancel_requested(DownloadsState& state, const std::string& id) {
  std::lock_guard lock(state.cancel_mutex);
  return state.cancel_requests.count(id) != 0;
}

void remove_download_cancel_request(DownloadsState& state, const std::string& id) {
  std::lock_guard lock(state.cancel_mutex);
  state.cancel_requests.erase(id);
}

void finish_download_cancelled(DownloadsState& state, core::Host& host, const std::string& id) {
  update_download_job(state, host, id, [](DownloadJob& job) {
    job.status = DownloadStatus::Cancelled;
    job.phase_label = "Descarga cancelada";
    job.finished_at = core::unix_now();
    job.error_code = "DOWNLOAD_CANCELLED";
    job.error_message = "No se guardó ningún archivo incompleto.";
    job.speed_bytes_per_second.reset();
    job.eta_seconds.reset();
    job.output_path.reset();
  });
  if (auto now = download_job_snapshot(state, id)) emit_download_cancelled(host, *now);
}

void request_download_cancel(DownloadsState& state, core::Host& host, const std::string& id,
                             CancellationReason reason) {
  auto job = download_job_snapshot(state, id);
  if (job && is_terminal(job->status)) return;
  add_download_cancel_request(state, id);
  if (job && job->status == DownloadStatus::Cancelling) return;
  update_download_job(state, host, id, [reason](DownloadJob& j) {
    j.status = DownloadStatus::Cancelling;
    j.phase_label = "Cancelando descarga…";
    j.cancellation_reason = reason;
    j.speed_bytes_per_second.reset();
    j.eta_seconds.reset();
  });
}

namespace {

constexpr std::size_t kListLimit = 20;

std::optional<std::vector<DownloadJob>> stored_download_jobs() {
  auto db = core::open_database();
  if (!db) return std::nullopt;
  auto st = db->prepare(
      "SELECT id, tool_slug, kind, display_title, source_title, status, progress,\n"
      "  downloaded_bytes, total_bytes, output_path, created_at, started_at, finished_at,\n"
      "  error_code, error_message, phase_label,\n"
      "  COALESCE(revision, 0), COALESCE(updated_at, created_at), final_filename, source_url\n"
      "FROM download_jobs ORDER BY COALESCE(updated_at, created_at) DESC LIMIT ?1");
  if (!st) return std::nullopt;
  st->bind(1, static_cast<std::int64_t>(kListLimit));
  std::vector<DownloadJob> out;
  auto opt_u64 = [&](int c) -> std::optional<std::uint64_t> {
    if (st->is_null(c)) return std::nullopt;
    return static_cast<std::uint64_t>(st->int64(c));
  };
  for (;;) {
    auto row = st->step();
    if (!row) return std::nullopt;
    if (!*row) break;
    // A null where the record needs a value makes the whole stored part unreadable.
    for (int c : {0, 1, 2, 3, 5, 6, 10})
      if (st->is_null(c)) return std::nullopt;
    DownloadJob job;
    auto id = parse_uuid_text(st->text(0));
    job.id = id ? *id : "00000000-0000-0000-0000-000000000000";
    job.tool_slug = st->text(1);
    job.kind = parse_download_kind(st->text(2));
    job.display_title = st->text(3);
    job.source_title = st->opt_text(4);
    job.status = parse_download_status(st->text(5));
    job.progress = static_cast<float>(st->real(6));
    job.downloaded_bytes = opt_u64(7);
    job.total_bytes = opt_u64(8);
    job.output_path = st->opt_text(9);
    job.created_at = st->int64(10);
    job.started_at = st->opt_int64(11);
    job.finished_at = st->opt_int64(12);
    job.error_code = st->opt_text(13);
    job.error_message = st->opt_text(14);
    job.phase_label = st->opt_text(15);
    job.revision = static_cast<std::uint64_t>(st->int64(16));
    job.updated_at = st->int64(17);
    job.final_filename = st->opt_text(18);
    job.source_url = st->opt_text(19);
    out.push_back(std::move(job));
  }
  return out;
}

}  // namespace

std::vector<DownloadJob> query_download_jobs(DownloadsState& state) {
  std::vector<DownloadJob> list = live_download_jobs(state);
  if (auto stored = stored_download_jobs()) {
    for (auto& job : *stored) {
      bool seen = std::any_of(list.begin(), list.end(), [&](const DownloadJob& j) { return j.id == job.id; });
      if (!seen) list.push_back(std::move(job));
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const DownloadJob& a, const DownloadJob& b) {
    return std::max(a.created_at, a.updated_at) > std::max(b.created_at, b.updated_at);
  });
  if (list.size() > kListLimit) list.resize(kListLimit);
  return list;
}

}  // namespace lumanto::downloads
