/*
 * Packs a music request into a task for the shared job runner and returns the runner's string, so
 * the outcome of the speech work isn't part of this answer.
 */
#include "core/path_rules.h"
#include "core/tool_job_runner.h"
#include "music/music.h"

namespace lumanto::music {

std::string start_music_job(core::Host& host, core::Runtime& runtime, const MusicJobs& state,
                            RunMusicToolRequest request) {
  // Copied, not moved, since the task and the runner each need one.
  std::string slug = request.slug;
  std::filesystem::path output = core::normalized_absolute_path(request.output_path);
  // The task owns its captures, so it outlives this call's arguments.
  auto task = [slug, installs = state.installs, output = std::move(output),
               options = std::move(request.options)](const core::ToolContext& ctx)
      -> core::Result<std::vector<std::string>> {
    auto written = music_tool_task(*installs, slug, output, options, ctx);
    if (!written) return core::fail(written.error());
    return core::paths_to_strings(*written);
  };
  return core::start_tool_job(host, runtime, state.jobs, std::move(slug), std::move(task), nullptr,
                              {10, "Preparando…", 40});
}

}  // namespace lumanto::music
