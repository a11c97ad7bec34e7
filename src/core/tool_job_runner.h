#pragma once
// The life cycle of one tool job, the same for every subsystem: registered at
// once, run on the blocking pool, its steps and its end reported through
// "lumanto://job-progress", its cancel flag handed to the work.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/host.h"
#include "core/runtime.h"
#include "core/tool_context.h"
#include "core/tool_jobs.h"

namespace lumanto::core {

// The work of one job; answers the output paths.
using ToolTask = std::function<Result<std::vector<std::string>>(const ToolContext&)>;

// The two reports before the work: each family keeps its own figures.
struct ToolJobSteps {
  float preparing = 8;
  std::string preparing_message = "Preparando…";
  float running = 35;
};

// The job body: 8 "Preparando…", the cancel check, 35 "Ejecutando <slug>…",
// the task, and its end. Always ends the job; one cancelled while it was
// queued has ended already and is left as it is.
void run_tool_job(Host& host, ToolJobRegistry& jobs, const std::string& job_id, const std::string& slug,
                  const ToolTask& task, const ToolJobSteps& steps = {});

// Answers the new job's id before any work is done; the whole run sits on the
// blocking pool, so a long tool never holds a worker, or in `lane` (a job
// that mostly waits on a network peer, or one of a few allowed at once): a
// job waiting there holds no thread and stays queued.
std::string start_tool_job(Host& host, Runtime& runtime, std::shared_ptr<ToolJobRegistry> jobs, std::string slug,
                           ToolTask task, std::shared_ptr<TaskLane> lane = nullptr, ToolJobSteps steps = {});

}  // namespace lumanto::core
