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

std::string start_pdf_job(core::Host& host, core::Runtime& runtime, std::shared_ptr<core::ToolJobRegistry> jobs,
                          std::shared_ptr<core::ChatClient> chat, RunPdfToolRequest request) {
  std::string slug = request.slug;
  return core::start_tool_job(host, runtime, std::move(jobs), std::move(slug),
                              pdf_tool_task(std::move(request), std::move(chat)));
}

}  // namespace lumanto::pdf
