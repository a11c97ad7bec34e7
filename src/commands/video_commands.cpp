// The video tool commands of the bridge.
#include "commands/command_table.h"
#include "commands/download_start.h"
#include "core/tool_jobs.h"
#include "video/video.h"

namespace lumanto::commands {

void register_video_commands(CommandTable& table, std::shared_ptr<core::ToolJobRegistry> jobs,
                             std::shared_ptr<downloads::DownloadsState> downloads,
                             std::shared_ptr<app::Connectivity> connectivity) {
  // A download slug becomes a media download (its connection check waits on
  // the network); every other slug a tool job, answered at once.
  table.add({"run_video_tool",
             {record_arg("request", video::parse_video_tool_request)},
             [jobs, downloads, connectivity](Context& ctx, const Args& args) -> core::Result<Json> {
               auto request = args.take_record<video::RunVideoToolRequest>("request");
               if (is_download_slug(request.slug))
                 return start_tool_download(downloads, *connectivity, ctx, request.slug, request.options.url);
               return core::job_id_response(video::start_video_job(ctx.host, ctx.runtime, jobs, std::move(request)));
             },
             Pool::Network});
  table.add({"probe_video_duration",
             {{"path", ArgType::String}},
             [](Context&, const Args& args) -> core::Result<Json> {
               auto seconds = video::probe_duration_of(args.str("path"));
               if (!seconds) return core::fail(seconds.error());
               return Json(*seconds);
             },
             Pool::Blocking});
}

}  // namespace lumanto::commands
