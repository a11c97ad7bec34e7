#pragma once
// The shutdown coordinator: whether a close or exit may go ahead at once, the
// confirmation request while jobs run, and the sequence that cancels every
// job, waits a bounded time, clears the scratch folders and closes the main
// window.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/json.h"
#include "core/tool_jobs.h"

namespace lumanto::app {

struct ActiveJobSummary {
  std::string id;
  std::string kind;  // "download", "tool" or "component"
  std::string title;
  std::string phase_label;
  float progress = 0;
};

// {id, kind, title, phase_label, progress}.
Json to_json(const ActiveJobSummary& job);

struct ShutdownDecision {
  bool confirmation_required = false;
  std::vector<ActiveJobSummary> active_jobs;
};

// {"decision":"exit_now"} or
// {"decision":"confirmation_required","active_jobs":[…],"total_count":n}.
Json to_json(const ShutdownDecision& decision);

enum class ShutdownState { CancellingJobs, ReleasingResources };

struct ShutdownProgress {
  ShutdownState state = ShutdownState::CancellingJobs;
  std::string message;
  std::uint64_t remaining = 0;
};

// {state, message, remaining}.
Json to_json(const ShutdownProgress& progress);

inline constexpr std::string_view kConfirmationRequiredEvent = "lumanto://shutdown-confirmation-required";
inline constexpr std::string_view kShutdownProgressEvent = "lumanto://shutdown-progress";
inline constexpr std::string_view kShutdownReadyEvent = "lumanto://shutdown-ready";
inline constexpr std::string_view kShutdownCancelledEvent = "lumanto://shutdown-cancelled";

// Where the long-running jobs join the count: downloads, tool jobs and
// component installs. Each source lists its active jobs and cancels them all
// (downloads with the reason app_shutdown), answering how many it cancelled.
// Until a subsystem registers, its group counts none.
enum class ShutdownJobGroup { Downloads, Tools, Components };

struct ShutdownJobSource {
  std::function<std::vector<ActiveJobSummary>()> list;
  std::function<std::size_t(core::Host&)> cancel_all;
  // Waits for the threads of its cancelled jobs to end; empty when the
  // source starts none of its own.
  std::function<void()> join;
};

// The job sources of one program; the program registers every subsystem's
// long-running jobs here when it builds their state.
class ShutdownCoordinator {
 public:
  void register_job_source(ShutdownJobGroup group, ShutdownJobSource source);
  // The sources of a group in the order they registered.
  std::vector<ShutdownJobSource> sources(ShutdownJobGroup group) const;

  // While approved, closing and exiting are never held back. Read by the
  // shell's close and exit handlers; set by the confirmation and by the
  // updater, cleared when the user cancels the shutdown.
  bool approved() const { return approved_.load(); }
  void approve() { approved_ = true; }
  void withdraw_approval() { approved_ = false; }

 private:
  std::atomic<bool> approved_{false};
  mutable std::mutex mutex_;
  std::vector<ShutdownJobSource> downloads_, tools_, components_;
};

// The tool jobs of a registry as a source: kind "tool", the slug as title,
// the job's message (else "Procesando") as phase.
ShutdownJobSource tool_job_source(std::shared_ptr<core::ToolJobRegistry> jobs);

void register_shutdown_job_source(ShutdownCoordinator& coordinator, ShutdownJobGroup group, ShutdownJobSource source);

// Downloads, then tool jobs, then component installs.
std::vector<ActiveJobSummary> collect_active_jobs(ShutdownCoordinator& coordinator);
ShutdownDecision evaluate_shutdown(ShutdownCoordinator& coordinator);
void emit_shutdown_confirmation(core::Host& host, const ShutdownDecision& decision);
void emit_shutdown_progress(core::Host& host, const ShutdownProgress& progress);

struct ShutdownTiming {
  std::chrono::milliseconds deadline{12000};
  std::chrono::milliseconds poll{250};
};

// Cancels every job and waits up to the deadline for them to end, emitting
// the progress as the shutdown does; answers how many still run.
std::size_t cancel_and_wait_for_jobs(core::Host& host, ShutdownCoordinator& coordinator, ShutdownTiming timing = {});

// The sequence of "confirm_app_shutdown"; blocks its thread until done. Outside
// programs still running after the wait are ended, and the threads of the
// jobs joined, before the scratch folders go: nothing the jobs run outlives
// the host they report to.
void run_shutdown_sequence(core::Host& host, ShutdownCoordinator& coordinator, ShutdownTiming timing = {});

// An exit that another part starts (the update installer replacing this
// program). With jobs running it asks first, in the shutdown dialog with
// {"purpose": purpose} in the request, and answers Asked; asked again with
// `cancel_jobs`, it cancels them, waits as the shutdown does and answers
// JobsCancelled. Without jobs: Clear.
enum class ExitPreparation { Clear, Asked, JobsCancelled };
ExitPreparation prepare_exit(core::Host& host, ShutdownCoordinator& coordinator, std::string_view purpose,
                             bool cancel_jobs, ShutdownTiming timing = {});
// The exit goes ahead: approved (closing no longer asks), the cancelled jobs'
// programs ended and their threads joined, then the program exits.
void finish_exit(core::Host& host, ShutdownCoordinator& coordinator, ExitPreparation prepared);
// The exit did not start after all: the dialog that showed the cancelling
// closes again.
void abandon_exit(core::Host& host, ExitPreparation prepared);
// Clears the approval and emits "lumanto://shutdown-cancelled".
void cancel_app_shutdown(core::Host& host, ShutdownCoordinator& coordinator);

// Removes the entries of `dir` whose UTF-8 names begin "dl-", "music-" or "vid-".
void remove_scratch_entries(const std::string& dir);

}  // namespace lumanto::app
