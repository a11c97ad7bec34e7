/*
 * Turns the JSON of an image request into the plain structs the jobs use. The request parser reads
 * the slug and both paths, then hands a nested "options" value to the options parser. Either one
 * stops at the first error and passes it on, so no half-read struct is returned.
 */
#include "core/record_reader.h"
#include "images/images.h"

namespace lumanto::images {

using core::Result;

Result<ImageToolOptions> parse_image_tool_options(const Json& value) {
  auto obj = core::record_object(
      value, {"ImageToolOptions", {"format", "quality", "width", "height", "keep_aspect", "scale"}, true, 0});
  if (!obj) return core::fail(obj.error());
  ImageToolOptions o;
  // The reader works on 64-bit values, which start from the struct's defaults. The limits passed
  // with each field, 255 and 0xffffffff, are what the narrowing casts at the end can hold; change
  // a field's type and its limit together.
  std::uint64_t quality = o.quality, width = o.width, height = o.height, scale = o.scale;
  if (auto ok = core::read_text(*obj, "format", o.format); !ok) return core::fail(ok.error());
  if (auto ok = core::read_unsigned(*obj, "quality", 255, "u8", quality); !ok) return core::fail(ok.error());
  if (auto ok = core::read_unsigned(*obj, "width", 0xffffffffu, "u32", width); !ok) return core::fail(ok.error());
  if (auto ok = core::read_unsigned(*obj, "height", 0xffffffffu, "u32", height); !ok) return core::fail(ok.error());
  if (auto ok = core::read_bool(*obj, "keep_aspect", o.keep_aspect); !ok) return core::fail(ok.error());
  if (auto ok = core::read_unsigned(*obj, "scale", 0xffffffffu, "u32", scale); !ok) return core::fail(ok.error());
  o.quality = static_cast<std::uint8_t>(quality);
  o.width = static_cast<std::uint32_t>(width);
  o.height = static_cast<std::uint32_t>(height);
  o.scale = static_cast<std::uint32_t>(scale);
  return o;
}

Result<RunImageToolRequest> parse_image_tool_request(const Json& value) {
  auto obj = core::record_object(value, {"RunImageToolRequest", {"slug", "input_path", "output_path", "options"}, true, 3});
  if (!obj) return core::fail(obj.error());
  RunImageToolRequest r;
  if (auto ok = core::read_text(*obj, "slug", r.slug, true); !ok) return core::fail(ok.error());
  if (auto ok = core::read_text(*obj, "input_path", r.input_path, true); !ok) return core::fail(ok.error());
  if (auto ok = core::read_text(*obj, "output_path", r.output_path, true); !ok) return core::fail(ok.error());
  // Without the key, the options stay at zero(), with quality 0 and scale 0. An object that is
  // present starts from the member defaults instead, quality 80 and scale 2, even when it is
  // empty.
  if (auto it = obj->find("options"); it != obj->end()) {
    auto options = parse_image_tool_options(*it);
    if (!options) return core::fail(options.error());
    r.options = std::move(*options);
  }
  return r;
}

}  // namespace lumanto::images
