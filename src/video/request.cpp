/*
 * Reads the JSON of a video tool job into a RunVideoToolRequest, answering the first field error
 * it meets. parse_video_tool_request takes the outer record and hands "options" to read_options.
 * Without that key the options stay at zero(), while a present one is read over the member
 * defaults, so crf starts from 0 in one case and 28 in the other.
 */
#include "core/path_rules.h"
#include "core/record_reader.h"
#include "core/text.h"
#include "video/video.h"

namespace lumanto::video {

namespace {
using core::Result;

Result<VideoToolOptions> read_options(const Json& value) {
  auto obj = core::record_object(value, {"VideoToolOptions", {}});
  if (!obj) return core::fail(obj.error());
  VideoToolOptions o;
  // The reader fills 64 bits, so crf goes through a wider local, seeded with the default; the
  // bound of 255 is what lets the cast back keep the value.
  std::uint64_t crf = o.crf;
  for (auto [key, out] : {std::pair{"url", &o.url}, {"start", &o.start}, {"end", &o.end}, {"format", &o.format},
                          {"subtitle_path", &o.subtitle_path}})
    if (auto ok = core::read_text(*obj, key, *out); !ok) return core::fail(ok.error());
  if (auto ok = core::read_unsigned(*obj, "crf", 255, "u8", crf); !ok) return core::fail(ok.error());
  o.crf = static_cast<std::uint8_t>(crf);
  if (auto ok = core::read_i32(*obj, "degrees", o.degrees); !ok) return core::fail(ok.error());
  if (auto ok = core::read_f32(*obj, "fps", o.fps); !ok) return core::fail(ok.error());
  if (auto ok = core::read_bool(*obj, "burn_subs", o.burn_subs); !ok) return core::fail(ok.error());
  return o;
}

}  // namespace

Result<RunVideoToolRequest> parse_video_tool_request(const Json& value) {
  auto obj = core::record_object(value, {"RunVideoToolRequest", {}});
  if (!obj) return core::fail(obj.error());
  RunVideoToolRequest r;
  if (auto ok = core::read_text(*obj, "slug", r.slug, true); !ok) return core::fail(ok.error());
  // Null is passed over before read_text sees it, and blank text leaves the field unset. Other
  // text is stored untrimmed.
  if (auto it = obj->find("input_path"); it != obj->end() && !it->is_null()) {
    std::string input;
    if (auto ok = core::read_text(*obj, "input_path", input); !ok) return core::fail(ok.error());
    if (!core::trim_ascii(input).empty()) r.input_path = std::move(input);
  }
  if (auto ok = core::read_text(*obj, "output_path", r.output_path, true); !ok) return core::fail(ok.error());
  // Unlike input_path, a null here isn't skipped: it goes to read_options as it is.
  if (auto it = obj->find("options"); it != obj->end()) {
    auto options = read_options(*it);
    if (!options) return core::fail(options.error());
    r.options = std::move(*options);
  }
  return r;
}

std::filesystem::path rebuild_path(std::string_view text) { return core::normalized_absolute_path(text); }

}  // namespace lumanto::video
