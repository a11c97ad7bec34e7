// The PDF commands of the bridge.
#include <fmt/format.h>

#include "app/app_state.h"
#include "commands/command_table.h"
#include "core/tool_jobs.h"
#include "pdf/document.h"
#include "pdf/jobs/pdf_jobs.h"
#include "pdf/paths.h"
#include "pdf/thumbnails.h"
#include "pdf/tools/ocr_image.h"
#include "pdf/tools/request.h"

namespace lumanto::commands {

namespace {
using core::Result;

// An empty optional accepts the request, and a text says why it was refused. The handler reads the
// path without testing its type again, so it depends on this check.
std::optional<std::string> check_ocr_request(const Json& v) {
  if (auto why = type_mismatch(v, ArgType::Object)) return why;
  auto path = v.find("path");
  if (path == v.end()) return std::string("missing field `path`");
  if (auto why = type_mismatch(*path, ArgType::String)) return why;
  // A null language is accepted like a missing one, and ocr_image_to_text turns both into an empty
  // string.
  if (auto lang = v.find("lang"); lang != v.end() && !lang->is_null())
    if (auto why = type_mismatch(*lang, ArgType::String)) return why;
  return std::nullopt;
}

// Answers with the job id as soon as the job is started, so a tool's own failure isn't in this
// reply.
Result<Json> run_pdf_tool(Context& ctx, const Args& args) {
  pdf::RunPdfToolRequest r = pdf::read_pdf_tool_request(args["request"]);
  std::string id = pdf::start_pdf_job(ctx.host, ctx.runtime, ctx.state.tool_jobs, std::move(r.slug),
                                      std::move(r.input_paths), std::move(r.output_path), std::move(r.options));
  return core::job_id_response(id);
}

// A shortcut to the same job start as run_pdf_tool, with the slug fixed and default options.
Result<Json> merge_pdf_files(Context& ctx, const Args& args) {
  std::string id = pdf::start_pdf_job(ctx.host, ctx.runtime, ctx.state.tool_jobs, "merge-pdf",
                                      args.strings("inputPaths"), args.str("outputPath"), {});
  return core::job_id_response(id);
}

Result<Json> pdf_page_count(Context&, const Args& args) {
  auto doc = pdf::load_pdf_document(pdf::normalize_path(args.str("path")));
  if (!doc) return core::fail(doc.error());
  return Json(pdf::list_pdf_pages(*doc).size());
}

Result<Json> pdf_page_thumbnails(Context&, const Args& args) {
  auto images = pdf::pdf_page_thumbnails(pdf::normalize_path(args.str("path")));
  if (!images) return core::fail(images.error());
  return Json(*images);
}

// The reply is null whatever becomes of the id. The registry is the one both job commands start
// their work in.
Result<Json> cancel_pdf_job(Context& ctx, const Args& args) {
  ctx.state.tool_jobs->cancel_tool_job(args.str("jobId"));
  return Json(nullptr);
}

Result<Json> ocr_image_to_text(Context&, const Args& args) {
  const Json& request = args["request"];
  std::string path = request.value("path", std::string());
  // The contains test must come first: on a const Json, operator[] with a missing key is undefined
  // behaviour.
  std::string lang = request.contains("lang") && request["lang"].is_string() ? request["lang"].get<std::string>() : "";
  auto text = pdf::ocr_image_task(pdf::normalize_path(path), lang);
  if (!text) return core::fail(text.error());
  return Json(*text);
}
}  // namespace

// Each name is tied to its argument list and handler, and the names passed to args in a handler
// must match those listed here.
void register_pdf_commands(CommandTable& table) {
  table.add({"run_pdf_tool", {{"request", ArgType::Object, false, pdf::check_pdf_tool_request}}, run_pdf_tool});
  table.add({"merge_pdf_files",
             {{"inputPaths", ArgType::StringArray}, {"outputPath", ArgType::String}},
             merge_pdf_files});
  // Commands that open a document or image before answering go to the blocking pool; those that
  // only start or cancel a job don't name one.
  table.add({"pdf_page_count", {{"path", ArgType::String}}, pdf_page_count, Pool::Blocking});
  table.add({"pdf_page_thumbnails", {{"path", ArgType::String}}, pdf_page_thumbnails, Pool::Blocking});
  table.add({"cancel_pdf_job", {{"jobId", ArgType::String}}, cancel_pdf_job});
  table.add({"ocr_image_to_text", {{"request", ArgType::Object, false, check_ocr_request}}, ocr_image_to_text,
             Pool::Blocking});
}

}  // namespace lumanto::commands
