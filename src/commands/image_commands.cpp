// The image tool command of the bridge.
#include "commands/command_table.h"
#include "core/path_rules.h"
#include "core/tool_jobs.h"
#include "images/images.h"

namespace lumanto::commands {

// Registers the command that starts an image job and the one that reads a picture's size. The
// first answers with the job's id, while the second does its file reading within the call, on the
// blocking pool.
void register_image_commands(CommandTable& table, images::ImageJobs state) {
  // ArgType::Any leaves judging the request's shape to parse_image_tool_request.
  table.add({"run_image_tool",
             {record_arg("request", images::parse_image_tool_request, ArgType::Any)},
             [state](Context& ctx, const Args& args) -> core::Result<Json> {
               // A copy, since the record is borrowed as const and the job needs its own.
               auto request = args.record<images::RunImageToolRequest>("request");
               return core::job_id_response(images::start_image_job(ctx.host, ctx.runtime, state, std::move(request)));
             }});
  // The resize screen starts its width at the picture's own.
  table.add({"read_image_size",
             {{"path", ArgType::String}},
             [](Context&, const Args& args) -> core::Result<Json> {
               auto size = images::read_image_size(core::absolute_path(args.str("path")));
               if (!size) return core::fail(size.error());
               return Json({{"width", size->width}, {"height", size->height}});
             },
             Pool::Blocking});
}

}  // namespace lumanto::commands
