#pragma once
// PDF tool runs as tool jobs: registered at once, run on the blocking pool,
// reported through "lumanto://job-progress".
#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/runtime.h"
#include "core/tool_jobs.h"
#include "pdf/tools/request.h"

namespace lumanto::pdf {

// Answers the new job's id before any work is done.
std::string start_pdf_job(core::Host& host, core::Runtime& runtime, std::shared_ptr<core::ToolJobRegistry> jobs,
                          std::string slug, std::vector<std::string> input_paths, std::string output_path,
                          PdfToolOptions options);

// The job body: 8 "Preparando…", the cancel check, 35 "Ejecutando <slug>…",
// the tool, and its end. Always ends the job.
void run_pdf_job(core::Host& host, core::ToolJobRegistry& jobs, const std::string& job_id, const std::string& slug,
                 const std::vector<std::string>& input_paths, const std::string& output_path,
                 const PdfToolOptions& options);

}  // namespace lumanto::pdf
