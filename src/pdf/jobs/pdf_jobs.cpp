#include "pdf/jobs/pdf_jobs.h"

#include <filesystem>

#include "core/log.h"
#include "pdf/tools/dispatcher.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;
using core::ToolJobStatus;

namespace {
constexpr std::string_view kLogTarget = "lumanto_desktop_lib::pdf::jobs";
}

void run_pdf_job(core::Host& host, core::ToolJobRegistry& jobs, const std::string& id, const std::string& slug,
                 const std::vector<std::string>& input_paths, const std::string& output_path,
                 const PdfToolOptions& options) {
  if (!jobs.update_tool_job(host, id, ToolJobStatus::Running, 8, "Preparando…")) return;
  if (jobs.is_tool_job_cancelled(id)) {
    (void)jobs.update_tool_job(host, id, ToolJobStatus::Cancelled, 0, "Cancelado");
    return;
  }
  if (!jobs.report_tool_job_progress(host, id, 35, "Ejecutando " + slug + "…")) return;

  std::vector<fs::path> inputs(input_paths.begin(), input_paths.end());
  ToolContext ctx{[&jobs, id] { return jobs.is_tool_job_cancelled(id); }};
  core::Result<std::vector<std::string>> outcome = core::fail(core::AppError::msg("join error: sin resultado"));
  try {
    outcome = run_pdf_tool_task(slug, inputs, fs::path(output_path), options, ctx);
  } catch (const std::exception& e) {
    outcome = core::fail(core::AppError::msg(std::string("join error: ") + e.what()));
  } catch (...) {
    outcome = core::fail(core::AppError::msg("join error: error desconocido"));
  }
  if (outcome) {
    (void)jobs.update_tool_job(host, id, ToolJobStatus::Completed, 100, "Completado", std::move(*outcome));
    return;
  }
  if (outcome.error().kind() == core::AppError::Kind::Cancelled) {
    (void)jobs.update_tool_job(host, id, ToolJobStatus::Cancelled, 0, "Cancelado");
    return;
  }
  log::warn(kLogTarget, "PDF job failed", {{"slug", slug}, {"error", outcome.error().debug()}});
  (void)jobs.update_tool_job(host, id, ToolJobStatus::Failed, 100, "Error", std::vector<std::string>{},
                             outcome.error().display());
}

std::string start_pdf_job(core::Host& host, core::Runtime& runtime, std::shared_ptr<core::ToolJobRegistry> jobs,
                          std::string slug, std::vector<std::string> input_paths, std::string output_path,
                          PdfToolOptions options) {
  std::string id = jobs->register_tool_job(slug);
  // The whole run sits on the blocking pool, so a long tool never holds a worker.
  runtime.spawn_blocking([&host, jobs, id, slug = std::move(slug), inputs = std::move(input_paths),
                          output = std::move(output_path), options = std::move(options)] {
    run_pdf_job(host, *jobs, id, slug, inputs, output, options);
  });
  return id;
}

}  // namespace lumanto::pdf
