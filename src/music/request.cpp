/*
 * Turns a JSON request into its typed form and ends at the first field that fails, passing that
 * error on.
 */
#include "core/record_reader.h"
#include "music/music.h"

namespace lumanto::music {

using core::Result;

Result<RunMusicToolRequest> parse_music_tool_request(const Json& value) {
  auto obj = core::record_object(value, {"RunMusicToolRequest", {"slug", "output_path", "options"}, true, 2});
  if (!obj) return core::fail(obj.error());
  RunMusicToolRequest r;
  if (auto ok = core::read_text(*obj, "slug", r.slug, true); !ok) return core::fail(ok.error());
  if (auto ok = core::read_text(*obj, "output_path", r.output_path, true); !ok) return core::fail(ok.error());
  // Without options the three strings stay empty, and music_tool_task later refuses the empty
  // text.
  if (auto it = obj->find("options"); it != obj->end()) {
    auto options = core::record_object(*it, {"MusicToolOptions", {"url", "text", "voice"}, true, 0});
    if (!options) return core::fail(options.error());
    // Pairs each key with the field it fills, so one loop reads them.
    for (auto [key, out] : {std::pair{"url", &r.options.url}, {"text", &r.options.text}, {"voice", &r.options.voice}})
      if (auto ok = core::read_text(*options, key, *out); !ok) return core::fail(ok.error());
  }
  return r;
}

}  // namespace lumanto::music
