/*
 * Decides whether the program may leave and winds down the running work when it does. Each kind of
 * work registers a source of callbacks (list, cancel, join), and the functions here use those
 * without knowing the jobs behind them. In the full sequence the exit is approved, jobs are
 * cancelled and polled until none is left or time runs out, processes are ended, threads joined,
 * scratch entries removed and the window closed. prepare_exit, finish_exit and abandon_exit split
 * a similar path, so that a caller can do its own work in between.
 */
#include "app/shutdown.h"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/folders.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"

namespace lumanto::app {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "lumanto_desktop_lib::shutdown::coordinator";

// The float's own shortest text, so 33.3f is written as 33.3.
Json float_json(float value) {
  // The shortest text is parsed back as a double; a direct cast would turn 33.3f into about
  // 33.29999924. to_chars writes no terminator, hence the string built from the pointer range.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return Json(std::stod(std::string(buf, res.ptr)));
}

void append_group(std::vector<ActiveJobSummary>& out, ShutdownCoordinator& coordinator, ShutdownJobGroup group) {
  for (const auto& source : coordinator.sources(group)) {
    // A source may leave callbacks empty, and calling an empty one would throw, so each is tested
    // before use.
    if (!source.list) continue;
    auto jobs = source.list();
    out.insert(out.end(), std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
  }
}

// After the jobs were cancelled: their outside programs are ended, then
// their threads (which report to the host) are waited for.
void end_cancelled_jobs(ShutdownCoordinator& coordinator) {
  // Programs go first: a thread that is waiting for its program can only be joined once that
  // program has ended.
  core::kill_all_processes();
  for (auto group : {ShutdownJobGroup::Downloads, ShutdownJobGroup::Tools, ShutdownJobGroup::Components})
    for (const auto& source : coordinator.sources(group))
      if (source.join) source.join();
}

std::size_t cancel_group(ShutdownCoordinator& coordinator, ShutdownJobGroup group, core::Host& host) {
  std::size_t n = 0;
  for (const auto& source : coordinator.sources(group))
    if (source.cancel_all) n += source.cancel_all(host);
  return n;
}

}  // namespace

Json to_json(const ActiveJobSummary& job) {
  Json j = Json::object();
  j["id"] = job.id;
  j["kind"] = job.kind;
  j["title"] = job.title;
  j["phase_label"] = job.phase_label;
  j["progress"] = float_json(job.progress);
  return j;
}

Json to_json(const ShutdownDecision& d) {
  Json j = Json::object();
  if (!d.confirmation_required) {
    j["decision"] = "exit_now";
    return j;
  }
  j["decision"] = "confirmation_required";
  Json jobs = Json::array();
  for (const auto& job : d.active_jobs) jobs.push_back(to_json(job));
  j["active_jobs"] = std::move(jobs);
  j["total_count"] = static_cast<std::uint64_t>(d.active_jobs.size());
  return j;
}

Json to_json(const ShutdownProgress& p) {
  Json j = Json::object();
  // Any state other than CancellingJobs is written as "releasing_resources".
  j["state"] = p.state == ShutdownState::CancellingJobs ? "cancelling_jobs" : "releasing_resources";
  j["message"] = p.message;
  j["remaining"] = p.remaining;
  return j;
}

void ShutdownCoordinator::register_job_source(ShutdownJobGroup group, ShutdownJobSource source) {
  std::lock_guard lock(mutex_);
  switch (group) {
    case ShutdownJobGroup::Downloads: downloads_.push_back(std::move(source)); break;
    case ShutdownJobGroup::Tools: tools_.push_back(std::move(source)); break;
    case ShutdownJobGroup::Components: components_.push_back(std::move(source)); break;
  }
}

// Returns a copy made under the lock, so callers run the callbacks with the lock released. A
// source registered after that is missed until the next call.
std::vector<ShutdownJobSource> ShutdownCoordinator::sources(ShutdownJobGroup group) const {
  std::lock_guard lock(mutex_);
  switch (group) {
    case ShutdownJobGroup::Downloads: return downloads_;
    case ShutdownJobGroup::Tools: return tools_;
    case ShutdownJobGroup::Components: return components_;
  }
  return {};
}

// Both lambdas share ownership of the registry, so the source works for as long as the coordinator
// keeps it. No join is supplied, so end_cancelled_jobs has no thread to wait for here.
ShutdownJobSource tool_job_source(std::shared_ptr<core::ToolJobRegistry> jobs) {
  return {[jobs] {
            std::vector<ActiveJobSummary> out;
            for (const auto& job : jobs->active_tool_jobs())
              out.push_back({job.job_id, "tool", job.tool_slug, job.message.empty() ? "Procesando" : job.message,
                             job.progress});
            return out;
          },
          [jobs](core::Host& host) {
            // Counts the cancel requests made, not the jobs that have already stopped.
            std::size_t n = 0;
            for (const auto& job : jobs->active_tool_jobs()) {
              jobs->cancel_tool_job(host, job.job_id);
              ++n;
            }
            return n;
          }};
}

void register_shutdown_job_source(ShutdownCoordinator& coordinator, ShutdownJobGroup group, ShutdownJobSource source) {
  coordinator.register_job_source(group, std::move(source));
}

// The fixed group order is also the order of the jobs in the confirmation: downloads, tools,
// components.
std::vector<ActiveJobSummary> collect_active_jobs(ShutdownCoordinator& coordinator) {
  std::vector<ActiveJobSummary> out;
  append_group(out, coordinator, ShutdownJobGroup::Downloads);
  append_group(out, coordinator, ShutdownJobGroup::Tools);
  append_group(out, coordinator, ShutdownJobGroup::Components);
  return out;
}

ShutdownDecision evaluate_shutdown(ShutdownCoordinator& coordinator) {
  // After approval the sources are no longer asked, so jobs that are still winding down don't show
  // up in the decision.
  if (coordinator.approved()) return {};
  ShutdownDecision d;
  d.active_jobs = collect_active_jobs(coordinator);
  d.confirmation_required = !d.active_jobs.empty();
  return d;
}

void emit_shutdown_confirmation(core::Host& host, const ShutdownDecision& decision) {
  host.emit(kConfirmationRequiredEvent, to_json(decision));
}

void emit_shutdown_progress(core::Host& host, const ShutdownProgress& progress) {
  host.emit(kShutdownProgressEvent, to_json(progress));
}

// Best effort: a folder that can't be opened is left as it is, and an entry that can't be removed
// doesn't stop the rest.
void remove_scratch_entries(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (!core::is_valid_utf8(name)) continue;
    // The prefix must open the name, so "dl-42" is removed with its contents but "old-dl-42"
    // stays.
    if (name.starts_with("dl-") || name.starts_with("music-") || name.starts_with("vid-")) {
      std::error_code remove_ec;
      fs::remove_all(entry.path(), remove_ec);
    }
  }
}

// Blocks the calling thread and returns the count from the last poll. The time is checked only
// between polls, so the wait can overrun: with a deadline of 1000 ms and a poll of 300 ms, the
// checks fall at about 0, 300, 600 and 900 ms and the loop ends near 1200.
std::size_t cancel_and_wait_for_jobs(core::Host& host, ShutdownCoordinator& coordinator, ShutdownTiming timing) {
  emit_shutdown_progress(host, {ShutdownState::CancellingJobs, "Cancelando trabajos y limpiando archivos temporales…",
                                collect_active_jobs(coordinator).size()});

  std::size_t downloads = cancel_group(coordinator, ShutdownJobGroup::Downloads, host);
  std::size_t tools = cancel_group(coordinator, ShutdownJobGroup::Tools, host);
  std::size_t components = cancel_group(coordinator, ShutdownJobGroup::Components, host);
  log::info(kLogTarget, "shutdown: cancelled active jobs",
            {{"downloads", std::to_string(downloads)},
             {"tools", std::to_string(tools)},
             {"components", std::to_string(components)}});

  // The clock starts after the cancel calls, so the time those take isn't part of the deadline.
  const auto deadline = Clock::now() + timing.deadline;
  std::size_t n = 0;
  while (Clock::now() < deadline) {
    n = collect_active_jobs(coordinator).size();
    emit_shutdown_progress(host, {ShutdownState::CancellingJobs, "Cancelando " + std::to_string(n) + " trabajos…", n});
    // Tested after the report, so the receiver also gets the final zero.
    if (n == 0) break;
    std::this_thread::sleep_for(timing.poll);
  }
  return n;
}

void run_shutdown_sequence(core::Host& host, ShutdownCoordinator& coordinator, ShutdownTiming timing) {
  // Approved before anything is cancelled, so an evaluate_shutdown during the wait doesn't ask for
  // confirmation over the same jobs.
  coordinator.approve();
  (void)cancel_and_wait_for_jobs(host, coordinator, timing);

  emit_shutdown_progress(host, {ShutdownState::ReleasingResources, "Liberando recursos…", 0});
  // Cancelled jobs only stop polling; their programs would outlive the host.
  end_cancelled_jobs(coordinator);
  // Comes after the processes were ended and the threads joined, as either could still be using
  // these entries.
  if (auto temp = core::app_temp_dir()) remove_scratch_entries(temp->string());

  // Sent while the windows are still there to receive it.
  host.emit(kShutdownReadyEvent, Json());
  if (host.window_exists("main"))
    (void)host.window_close("main");
  else
    host.exit(0);
}

// Clear means nothing was active, and Asked means the caller has to wait for the user's answer.
// JobsCancelled means the jobs were told to stop, but their processes and threads are ended only
// in finish_exit. No approval is given here, so the caller can still back out through
// abandon_exit.
ExitPreparation prepare_exit(core::Host& host, ShutdownCoordinator& coordinator, std::string_view purpose,
                             bool cancel_jobs, ShutdownTiming timing) {
  auto decision = evaluate_shutdown(coordinator);
  if (!decision.confirmation_required) return ExitPreparation::Clear;
  if (!cancel_jobs) {
    Json ask = to_json(decision);
    // Added to the usual confirmation payload, so the receiver can tell what the exit is for.
    ask["purpose"] = std::string(purpose);
    host.emit(kConfirmationRequiredEvent, ask);
    return ExitPreparation::Asked;
  }
  (void)cancel_and_wait_for_jobs(host, coordinator, timing);
  return ExitPreparation::JobsCancelled;
}

void finish_exit(core::Host& host, ShutdownCoordinator& coordinator, ExitPreparation prepared) {
  coordinator.approve();
  // In the other cases this path has cancelled nothing, so there is nothing to end or join.
  if (prepared == ExitPreparation::JobsCancelled) end_cancelled_jobs(coordinator);
  host.exit(0);
}

// Only the cancelling path has sent shutdown progress, so only then is there something to call
// off. Jobs already cancelled aren't started again.
void abandon_exit(core::Host& host, ExitPreparation prepared) {
  if (prepared == ExitPreparation::JobsCancelled) host.emit(kShutdownCancelledEvent, Json());
}

// With the approval withdrawn, the next evaluate_shutdown looks at the active jobs again. Cancel
// requests already sent aren't undone.
void cancel_app_shutdown(core::Host& host, ShutdownCoordinator& coordinator) {
  coordinator.withdraw_approval();
  host.emit(kShutdownCancelledEvent, Json());
}

}  // namespace lumanto::app
