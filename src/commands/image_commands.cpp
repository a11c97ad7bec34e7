// The image tool command of the bridge.
#include "commands/command_table.h"
#include "core/tool_jobs.h"
#include "images/images.h"

namespace lumanto::commands {

void register_image_commands(CommandTable& table, images::ImageJobs state) {
  table.add({"run_image_tool",
             {record_arg("request", images::parse_image_tool_request, ArgType::Any)},
             [state](Context& ctx, const Args& args) -> core::Result<Json> {
               auto request = args.record<images::RunImageToolRequest>("request");
               return core::job_id_response(images::start_image_job(ctx.host, ctx.runtime, state, std::move(request)));
             }});
}

}  // namespace lumanto::commands
