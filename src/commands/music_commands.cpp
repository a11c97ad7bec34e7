// The text-to-speech commands of the bridge: the tool job and the voices.
#include "commands/command_table.h"
#include "commands/download_start.h"
#include "core/tool_jobs.h"
#include "music/music.h"

namespace lumanto::commands {

void register_music_commands(CommandTable& table, music::MusicJobs state,
                             std::shared_ptr<downloads::DownloadsState> downloads,
                             std::shared_ptr<app::Connectivity> connectivity) {
  // A download slug becomes a media download (its connection check waits on
  // the network); every other slug a tool job, answered at once.
  table.add({"run_music_tool",
             {record_arg("request", music::parse_music_tool_request, ArgType::Any)},
             [state, downloads, connectivity](Context& ctx, const Args& args) -> core::Result<Json> {
               auto request = args.take_record<music::RunMusicToolRequest>("request");
               if (is_download_slug(request.slug))
                 return start_tool_download(downloads, *connectivity, ctx, request.slug, request.options.url);
               return core::job_id_response(music::start_music_job(ctx.host, ctx.runtime, state, std::move(request)));
             },
             Pool::Network});
  table.add({"list_tts_voices", {}, [](Context&, const Args&) -> core::Result<Json> {
               Json out = Json::array();
               for (const auto& v : music::tts_voice_catalog()) out.push_back(music::tts_voice_json(v));
               return out;
             }});
  table.add({"ensure_tts_voice",
             {{"voiceId", ArgType::String}},
             [state](Context&, const Args& args) -> core::Result<Json> {
               auto voice = music::ensure_tts_voice(*state.installs, args.str("voiceId"));
               if (!voice) return core::fail(voice.error());
               return music::tts_voice_json(*voice);
             },
             Pool::Network});
}

}  // namespace lumanto::commands
