/*
 * Wraps one image request as a background job: the closure runs image_tool_task and turns the
 * written paths into strings, and the shared runner starts it in the lane.
 */
#include "core/path_rules.h"
#include "core/tool_job_runner.h"
#include "images/images.h"

namespace lumanto::images {

std::string start_image_job(core::Host& host, core::Runtime& runtime, const ImageJobs& state,
                            RunImageToolRequest request) {
  std::string slug = request.slug;
  // The captures are evaluated now, so relative paths are resolved when the job is requested and
  // not when its turn comes. The task has its own copy of `slug`, since the original is moved away
  // below.
  auto task = [slug, input = core::normalized_absolute_path(request.input_path),
               output = core::normalized_absolute_path(request.output_path),
               options = std::move(request.options)](const core::ToolContext& ctx)
      -> core::Result<std::vector<std::string>> {
    auto written = image_tool_task(slug, input, output, options, ctx);
    if (!written) return core::fail(written.error());
    return core::paths_to_strings(*written);
  };
  // A decode holds the whole image: only a few jobs run at once, in the lane.
  return core::start_tool_job(host, runtime, state.jobs, std::move(slug), std::move(task), state.lane,
                              {12, "Preparando imagen…", 45});
}

}  // namespace lumanto::images
