/*
 * Turns a PDF tool request into a task for the shared job runner, with the chat client put into
 * the task's context, and picks the lane the job waits in.
 */
#include "pdf/jobs/pdf_jobs.h"

#include "pdf/tools/tool_table.h"

namespace lumanto::pdf {

core::ToolTask pdf_tool_task(RunPdfToolRequest request, std::shared_ptr<core::ChatClient> chat) {
  return [request = std::move(request), chat = std::move(chat)](const core::ToolContext& ctx) {
    core::ToolContext with_chat = ctx;
    with_chat.chat = chat;
    return run_pdf_tool_task(request, with_chat);
  };
}

bool asks_the_model(std::string_view slug) { return slug == "summarize-pdf" || slug == "translate-pdf"; }

std::string start_pdf_job(core::Host& host, core::Runtime& runtime, const PdfJobs& state, RunPdfToolRequest request) {
  // Copied first, because the request is moved into the task below.
  std::string slug = request.slug;
  auto lane = asks_the_model(slug) ? state.ai_lane : nullptr;
  return core::start_tool_job(host, runtime, state.jobs, std::move(slug), pdf_tool_task(std::move(request), state.chat),
                              std::move(lane));
}

}  // namespace lumanto::pdf
