/*
 * Turns a video tool request into a background job: the paths are settled first, then a task that
 * runs the tool and lists the written files is handed to the job runner, whose answer is returned.
 */
#include "core/path_rules.h"
#include "core/tool_job_runner.h"
#include "video/video.h"

namespace lumanto::video {

std::string start_video_job(core::Host& host, core::Runtime& runtime, std::shared_ptr<core::ToolJobRegistry> jobs,
                            RunVideoToolRequest request) {
  std::optional<std::filesystem::path> input;
  if (request.input_path) input = core::normalized_absolute_path(*request.input_path);
  std::filesystem::path output = core::normalized_absolute_path(request.output_path);
  std::string slug = request.slug;
  // The task owns its values, since it may run after this function has returned. slug is copied
  // because the original is moved into the call below.
  auto task = [slug, input = std::move(input), output = std::move(output),
               options = std::move(request.options)](const core::ToolContext& ctx)
      -> core::Result<std::vector<std::string>> {
    auto written = video_tool_task(slug, input, output, options, ctx);
    if (!written) return core::fail(written.error());
    return core::paths_to_strings(*written);
  };
  return core::start_tool_job(host, runtime, std::move(jobs), std::move(slug), std::move(task), nullptr,
                              {10, "Preparando…", 40});
}

}  // namespace lumanto::video
