#pragma once
// PDF tool runs as tool jobs (core/tool_job_runner.h).
#include <memory>
#include <string>

#include "core/host.h"
#include "core/runtime.h"
#include "core/tool_job_runner.h"
#include "pdf/tools/request.h"

namespace lumanto::pdf {

// The work of one PDF tool run: the tool table's task for the request, with
// the chat-completion client for the tools that ask the model.
core::ToolTask pdf_tool_task(RunPdfToolRequest request, std::shared_ptr<core::ChatClient> chat);

// What the program hands to the PDF jobs.
struct PdfJobs {
  std::shared_ptr<core::ToolJobRegistry> jobs;
  // The summary and translation ask the model through `chat` and wait in
  // `ai_lane` with every other AI run, never on the file-work pool.
  std::shared_ptr<core::ChatClient> chat;
  std::shared_ptr<core::TaskLane> ai_lane;
};

// True for the tools that ask the chat-completion service.
bool asks_the_model(std::string_view slug);

// Answers the new job's id before any work is done.
std::string start_pdf_job(core::Host& host, core::Runtime& runtime, const PdfJobs& state, RunPdfToolRequest request);

}  // namespace lumanto::pdf
