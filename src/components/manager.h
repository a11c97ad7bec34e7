#pragma once
// Component install jobs: the map of running jobs that the program holds, the
// job start, cancel, and the install pipeline that runs on each job's thread.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/catalog.h"
#include "components/manifest.h"
#include "components/models.h"
#include "core/error.h"
#include "core/host.h"

namespace lumanto::components {

inline constexpr std::string_view kProgressEvent = "lumanto://component-progress";
inline constexpr std::string_view kStatusEvent = "lumanto://component-status";
inline constexpr std::string_view kErrorEvent = "lumanto://component-error";

struct ComponentJob {
  // As the command received it ("ytdlp" stays "ytdlp").
  std::string component_id;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

  std::optional<ComponentProgress> last_progress() const;
  void store_progress(const ComponentProgress& p);

 private:
  mutable std::mutex mutex_;
  std::optional<ComponentProgress> progress_;
};

// The component manager's state: the running install jobs and the manifest
// they and the listing check against. Lock order: the map's mutex, then a
// job's own.
struct ComponentJobs {
  // The built-in manifest and key ring.
  ComponentJobs();
  // Cancels every install and waits for its thread.
  ~ComponentJobs();
  ComponentJobs(const ComponentJobs&) = delete;
  ComponentJobs& operator=(const ComponentJobs&) = delete;

  // A copy, so a check never holds the lock.
  ManifestSource manifest() const;
  // Another manifest for the installs and listings that start after this.
  void use_manifest(ManifestSource source);

  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<ComponentJob>> jobs;

  // Runs `install` on a thread these jobs own; threads that have ended are
  // joined at the next start. Fails when no thread can be started.
  core::Result<void> start_thread(std::function<void()> install);
  // Waits for every install thread to end (each ends at its next check
  // once cancelled).
  void join_threads();

 private:
  struct Install {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  ManifestSource manifest_;
  std::mutex threads_mutex_;
  std::vector<Install> threads_;
};

// The running jobs as the shutdown dialog lists them.
struct ComponentJobSummary {
  std::string id;
  std::string title;
  std::string phase_label;
  float progress = 0;
};
std::vector<ComponentJobSummary> component_job_summaries(ComponentJobs& jobs);
void cancel_all_component_jobs(ComponentJobs& jobs);
std::size_t running_component_jobs(ComponentJobs& jobs);

core::Result<std::string> start_component_job(const std::shared_ptr<ComponentJobs>& jobs, core::Host& host,
                                              const std::string& component_id);
core::Result<void> cancel_component_install(ComponentJobs& jobs, const std::string& job_id);

// The pipeline; ends by taking the job out of the map.
void run_component_install(core::Host& host, const ComponentId& id, const std::string& job_id,
                           const std::shared_ptr<ComponentJob>& job, ComponentJobs& jobs);

}  // namespace lumanto::components
