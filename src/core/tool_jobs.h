#pragma once
// Long tool runs as jobs: the registry of every job of the process, its cancel
// flags, and the "lumanto://job-progress" events.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/host.h"
#include "core/json.h"

namespace lumanto::core {

enum class ToolJobStatus { Queued, Running, Completed, Failed, Cancelled };

std::string_view to_string(ToolJobStatus status);

struct ToolJob {
  std::string job_id;
  std::string tool_slug;
  ToolJobStatus status = ToolJobStatus::Queued;
  float progress = 0;
  std::string message;
  std::vector<std::string> output_paths;
  std::optional<std::string> error;
  std::int64_t started_at = 0;   // Unix seconds
  std::int64_t finished_at = 0;  // Unix seconds, 0 while live
};

// The "lumanto://job-progress" payload, keys in their fixed order.
Json job_progress_json(const ToolJob& job);
// The reply of a job-starting command: {"job_id": id}.
Json job_id_response(const std::string& job_id);

inline constexpr std::string_view kJobProgressEvent = "lumanto://job-progress";

class ToolJobRegistry {
 public:
  std::string register_tool_job(std::string tool_slug);

  Result<void> update_tool_job(Host& host, const std::string& job_id, ToolJobStatus status,
                               float progress, std::string message,
                               std::optional<std::vector<std::string>> output_paths = std::nullopt,
                               std::optional<std::string> error = std::nullopt);

  Result<void> report_tool_job_progress(Host& host, const std::string& job_id, float progress,
                                        std::string message,
                                        std::optional<std::vector<std::string>> output_paths = std::nullopt,
                                        std::optional<std::string> error = std::nullopt) {
    return update_tool_job(host, job_id, ToolJobStatus::Running, progress, std::move(message),
                           std::move(output_paths), std::move(error));
  }

  // Moves a queued job to running with this report; false (and nothing
  // emitted) when it is no longer queued, as when it was cancelled waiting.
  bool begin_tool_job(Host& host, const std::string& job_id, float progress, std::string message);

  bool is_tool_job_cancelled(const std::string& job_id) const;
  // Flags the job. A queued one ends cancelled at once, with its event; a
  // running one is marked now and reports its end when its work stops.
  void cancel_tool_job(Host& host, const std::string& job_id);
  std::vector<ToolJob> active_tool_jobs() const;
  std::optional<ToolJob> get(const std::string& job_id) const;

 private:
  mutable std::mutex jobs_mutex_;
  std::map<std::string, ToolJob> jobs_;
  mutable std::mutex cancel_mutex_;
  std::map<std::string, bool> cancelled_;
};

void emit_job_progress(Host& host, const Json& payload);

}  // namespace lumanto::core
