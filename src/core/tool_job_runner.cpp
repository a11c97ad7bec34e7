/*
 * Runs a tool task as a registered job and turns its result, error or exception into a closing
 * registry update. Starting a job registers it, queues the run on the given lane or else on the
 * runtime, and returns the id; the run then reports its preparing and running steps before calling
 * the task.
 */
#include "core/tool_job_runner.h"

#include "core/log.h"

namespace lumanto::core {

namespace {
constexpr std::string_view kLogTarget = "lumanto_desktop_lib::tool_jobs";
}

void run_tool_job(Host& host, ToolJobRegistry& jobs, const std::string& id, const std::string& slug,
                  const ToolTask& task, const ToolJobSteps& steps) {
  // A job cancelled while it waited has already ended.
  if (!jobs.begin_tool_job(host, id, steps.preparing, steps.preparing_message)) return;
  if (jobs.is_tool_job_cancelled(id)) {
    (void)jobs.update_tool_job(host, id, ToolJobStatus::Cancelled, 0, "Cancelado");
    return;
  }
  if (!jobs.report_tool_job_progress(host, id, steps.running, "Ejecutando " + slug + "…")) return;

  std::string note;
  ToolContext ctx;
  ctx.cancelled = [&jobs, id] { return jobs.is_tool_job_cancelled(id); };
  // Refers to a local, so the task must not call it after returning. A later note replaces an
  // earlier one.
  ctx.note = [&note](std::string text) { note = std::move(text); };
  Result<std::vector<std::string>> outcome = fail(AppError::msg("join error: sin resultado"));
  // An exception becomes an ordinary error, so the job still ends as failed.
  try {
    outcome = task(ctx);
  } catch (const std::exception& e) {
    outcome = fail(AppError::msg(std::string("join error: ") + e.what()));
  } catch (...) {
    outcome = fail(AppError::msg("join error: error desconocido"));
  }
  if (outcome) {
    (void)jobs.update_tool_job(host, id, ToolJobStatus::Completed, 100, note.empty() ? "Completado" : note,
                               std::move(*outcome));
    return;
  }
  // The error's kind decides here, not the cancel flag: a task that returns a result despite a
  // cancel request takes the completed path above.
  if (outcome.error().kind() == AppError::Kind::Cancelled) {
    (void)jobs.update_tool_job(host, id, ToolJobStatus::Cancelled, 0, "Cancelado");
    return;
  }
  log::warn(kLogTarget, "tool job failed", {{"slug", slug}, {"error", outcome.error().debug()}});
  (void)jobs.update_tool_job(host, id, ToolJobStatus::Failed, 100, "Error", std::vector<std::string>{},
                             outcome.error().display());
}

std::string start_tool_job(Host& host, Runtime& runtime, std::shared_ptr<ToolJobRegistry> jobs, std::string slug,
                           ToolTask task, std::shared_ptr<TaskLane> lane, ToolJobSteps steps) {
  std::string id = jobs->register_tool_job(slug);
  // `host` is held by reference and must outlive the run, while the copied pointer keeps the
  // registry alive.
  auto run = [&host, jobs, id, slug = std::move(slug), task = std::move(task), steps = std::move(steps)] {
    run_tool_job(host, *jobs, id, slug, task, steps);
  };
  if (lane)
    lane->post(runtime, std::move(run));
  else
    runtime.spawn_blocking(std::move(run));
  return id;
}

}  // namespace lumanto::core
