/*
 * Keeps the jobs and their cancel flags in two maps, each under its own mutex, and the two mutexes
 * are not held together. A job is registered as queued, begun, updated as its work goes on, and
 * ended by a final status or by a cancel. A change that is announced builds its JSON under the
 * lock, so the payload matches one state of the job, and emits it after the lock is released, so a
 * host that calls back into the registry doesn't deadlock.
 */
#include "core/tool_jobs.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/uuid.h"

namespace lumanto::core {

namespace {
bool is_final(ToolJobStatus s) {
  return s == ToolJobStatus::Completed || s == ToolJobStatus::Failed ||
         s == ToolJobStatus::Cancelled;
}

float clamp_progress(float p) {
  // NaN is passed on and ends up as null in the payload. Infinities are clamped like other
  // numbers: 130 and +infinity both become 100.
  if (std::isnan(p)) return p;
  return std::clamp(p, 0.0f, 100.0f);
}
}  // namespace

std::string_view to_string(ToolJobStatus status) {
  switch (status) {
    case ToolJobStatus::Queued: return "queued";
    case ToolJobStatus::Running: return "running";
    case ToolJobStatus::Completed: return "completed";
    case ToolJobStatus::Failed: return "failed";
    case ToolJobStatus::Cancelled: return "cancelled";
  }
  return "queued";
}

Json job_progress_json(const ToolJob& job) {
  Json j = Json::object();
  j["job_id"] = job.job_id;
  j["tool_slug"] = job.tool_slug;
  j["status"] = to_string(job.status);
  // JSON has no NaN, so the key stays present with null instead of a number.
  if (std::isfinite(job.progress))
    j["progress"] = job.progress;
  else
    j["progress"] = nullptr;
  j["message"] = job.message;
  j["output_paths"] = job.output_paths;
  if (job.error)
    j["error"] = *job.error;
  else
    j["error"] = nullptr;
  return j;
}

Json job_id_response(const std::string& job_id) {
  Json j = Json::object();
  j["job_id"] = job_id;
  return j;
}

std::string ToolJobRegistry::register_tool_job(std::string tool_slug) {
  ToolJob job;
  job.job_id = uuid_v4();
  job.tool_slug = std::move(tool_slug);
  job.started_at = unix_now();
  // The id is copied out first because the job itself is moved into the map below.
  std::string id = job.job_id;
  std::lock_guard lock(jobs_mutex_);
  jobs_.emplace(id, std::move(job));
  return id;
}

Result<void> ToolJobRegistry::update_tool_job(Host& host, const std::string& job_id,
                                              ToolJobStatus status, float progress,
                                              std::string message,
                                              std::optional<std::vector<std::string>> output_paths,
                                              std::optional<std::string> error) {
  Json payload;
  {
    std::lock_guard lock(jobs_mutex_);
    auto it = jobs_.find(job_id);
    if (it == jobs_.end()) return fail(AppError::msg("Job no encontrado"));
    ToolJob& job = it->second;
    job.status = status;
    job.progress = clamp_progress(progress);
    job.message = std::move(message);
    // Outputs and error change only when given; a plain progress report leaves the earlier ones in
    // place.
    if (output_paths) job.output_paths = std::move(*output_paths);
    if (error) job.error = std::move(*error);
    // A status that isn't final puts this back to 0, which marks the job as live.
    job.finished_at = is_final(status) ? unix_now() : 0;
    payload = job_progress_json(job);
  }
  emit_job_progress(host, payload);
  return {};
}

bool ToolJobRegistry::begin_tool_job(Host& host, const std::string& job_id, float progress, std::string message) {
  Json payload;
  {
    std::lock_guard lock(jobs_mutex_);
    auto it = jobs_.find(job_id);
    // The check and the move to running share one lock, so a cancel that came first wins and the
    // work must not start.
    if (it == jobs_.end() || it->second.status != ToolJobStatus::Queued) return false;
    ToolJob& job = it->second;
    job.status = ToolJobStatus::Running;
    job.progress = clamp_progress(progress);
    job.message = std::move(message);
    payload = job_progress_json(job);
  }
  emit_job_progress(host, payload);
  return true;
}

bool ToolJobRegistry::is_tool_job_cancelled(const std::string& job_id) const {
  std::lock_guard lock(cancel_mutex_);
  // An id with no entry reads as not cancelled; find adds no entry, which operator[] would do.
  auto it = cancelled_.find(job_id);
  return it != cancelled_.end() && it->second;
}

void ToolJobRegistry::cancel_tool_job(Host& host, const std::string& job_id) {
  {
    std::lock_guard lock(cancel_mutex_);
    // The flag is set before the job is looked up, so it is kept even for an unknown or finished
    // id.
    cancelled_[job_id] = true;
  }
  std::optional<Json> ended;
  {
    std::lock_guard lock(jobs_mutex_);
    auto it = jobs_.find(job_id);
    if (it == jobs_.end() || is_final(it->second.status)) return;
    ToolJob& job = it->second;
    bool queued = job.status == ToolJobStatus::Queued;
    job.status = ToolJobStatus::Cancelled;
    job.message = "Cancelado";
    job.finished_at = unix_now();
    // A job still waiting for its turn has no work to stop: it ends here.
    if (queued) {
      job.progress = 0;
      ended = job_progress_json(job);
    }
  }
  if (ended) emit_job_progress(host, *ended);
}

std::vector<ToolJob> ToolJobRegistry::active_tool_jobs() const {
  std::vector<ToolJob> out;
  std::lock_guard lock(jobs_mutex_);
  // The map is sorted by id and the ids are random, so the order says nothing about which job
  // started first.
  for (const auto& [id, job] : jobs_)
    if (job.status == ToolJobStatus::Queued || job.status == ToolJobStatus::Running)
      out.push_back(job);
  return out;
}

std::optional<ToolJob> ToolJobRegistry::get(const std::string& job_id) const {
  std::lock_guard lock(jobs_mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

void emit_job_progress(Host& host, const Json& payload) { host.emit(kJobProgressEvent, payload); }

}  // namespace lumanto::core
