#include "pdf/jobs/pdf_jobs.h"

#include "pdf/tools/tool_table.h"

namespace lumanto::pdf {

core::ToolTask pdf_tool_task(RunPdfToolRequest request) {
  return [request = std::move(request)](const core::ToolContext& ctx) { return run_pdf_tool_task(request, ctx); };
}

std::string start_pdf_job(core::Host& host, core::Runtime& runtime, std::shared_ptr<core::ToolJobRegistry> jobs,
                          RunPdfToolRequest request) {
  std::string slug = request.slug;
  return core::start_tool_job(host, runtime, std::move(jobs), std::move(slug), pdf_tool_task(std::move(request)));
}

}  // namespace lumanto::pdf
