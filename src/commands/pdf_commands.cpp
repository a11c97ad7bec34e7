// The PDF commands of the bridge.
#include "commands/command_table.h"
#include "core/path_rules.h"
#include "core/tool_jobs.h"
#include "pdf/pdf.h"

namespace lumanto::commands {

namespace {
using core::Result;
using PdfState = pdf::PdfJobs;

// Replies with the job's id, not with its result. The record is read as the type that
// parse_pdf_tool_request gives at registration, so the two must change together.
Result<Json> run_pdf_tool(const PdfState& state, Context& ctx, const Args& args) {
  std::string id = pdf::start_pdf_job(ctx.host, ctx.runtime, state, args.record<pdf::RunPdfToolRequest>("request"));
  return core::job_id_response(id);
}

Result<Json> merge_pdf_files(const PdfState& state, Context& ctx, const Args& args) {
  // The values go in by position and must follow the order RunPdfToolRequest expects; the empty
  // last one leaves its defaults. From here the job takes the same way as one from run_pdf_tool.
  pdf::RunPdfToolRequest request{"merge-pdf", args.strings("inputPaths"), args.str("outputPath"), {}};
  std::string id = pdf::start_pdf_job(ctx.host, ctx.runtime, state, std::move(request));
  return core::job_id_response(id);
}

Result<Json> pdf_page_count(Context&, const Args& args) {
  // A relative path is refused before it is normalised, so nothing is loaded for it.
  if (auto ok = core::require_absolute_path(args.str("path")); !ok) return core::fail(ok.error());
  auto doc = pdf::load_pdf_document(core::normalize_path(args.str("path")));
  if (!doc) return core::fail(doc.error());
  // The count is the length of the page listing, so a document that lists no pages answers 0.
  return Json(pdf::list_pdf_pages(*doc).size());
}

Result<Json> pdf_page_thumbnails(Context&, const Args& args) {
  if (auto ok = core::require_absolute_path(args.str("path")); !ok) return core::fail(ok.error());
  auto images = pdf::pdf_page_thumbnails(core::normalize_path(args.str("path")));
  if (!images) return core::fail(images.error());
  return Json(*images);
}

Result<Json> cancel_pdf_job(const PdfState& state, Context& ctx, const Args& args) {
  // The reply is null whatever becomes of the id, so the caller can't tell from it whether a job
  // was cancelled.
  state.jobs->cancel_tool_job(ctx.host, args.str("jobId"));
  return Json(nullptr);
}

// The text is recognised within the call and is the reply itself, with no job id, which is why the
// command is registered on the blocking pool.
Result<Json> ocr_image_to_text(Context&, const Args& args) {
  const auto& request = args.record<pdf::OcrImageRequest>("request");
  if (auto ok = core::require_absolute_path(request.path); !ok) return core::fail(ok.error());
  auto text = pdf::ocr_image_task(core::normalize_path(request.path), request.lang);
  if (!text) return core::fail(text.error());
  return Json(*text);
}

// A handler over the state the program gave.
template <class F>
Handler with_state(const PdfState& state, F f) {
  // Both are captured by value because the handler runs long after with_state has returned; a
  // reference to the state would dangle once register_pdf_commands ends.
  return [state, f](Context& ctx, const Args& args) { return f(state, ctx, args); };
}
}  // namespace

void register_pdf_commands(CommandTable& table, pdf::PdfJobs state) {
  table.add({"run_pdf_tool", {record_arg("request", pdf::parse_pdf_tool_request)}, with_state(state, run_pdf_tool)});
  table.add({"merge_pdf_files",
             {{"inputPaths", ArgType::StringArray}, {"outputPath", ArgType::String}},
             with_state(state, merge_pdf_files)});
  table.add({"pdf_page_count", {{"path", ArgType::String}}, pdf_page_count, Pool::Blocking});
  table.add({"pdf_page_thumbnails", {{"path", ArgType::String}}, pdf_page_thumbnails, Pool::Blocking});
  table.add({"cancel_pdf_job", {{"jobId", ArgType::String}}, with_state(state, cancel_pdf_job)});
  table.add({"ocr_image_to_text", {record_arg("request", pdf::parse_ocr_image_request)}, ocr_image_to_text,
             Pool::Blocking});
}

}  // namespace lumanto::commands
