/*
 * Turns the JSON records of shapes, texts and text edits into typed values. Each parser fills a
 * default-built value through one chain of field reads, which share a single result: after the
 * first failure the later reads do nothing, and finish returns either that error or the value. The
 * order of the chain therefore decides which error is reported when several fields are wrong.
 * Ranges, such as whether the page exists, are not checked here.
 */
#include <cstdint>
#include <limits>
#include <span>

#include "core/record_reader.h"
#include "pdf/editor/editor.h"

namespace lumanto::pdf::editor {

namespace {

// Reads a map's fields in turn with core's reader; the first that fails is
// the record's fault, and the rest are not read.
struct Fields {
  const Json& object;
  // Must stay declared after object: members are initialised in declaration order, and this one
  // reads it. A value that isn't a map fails here, before any field is looked up.
  core::Result<void> ok = core::expect_map(object);

  Fields& index(const char* key, std::uint64_t& out) {
    if (ok) ok = core::read_unsigned(object, key, std::numeric_limits<std::uint64_t>::max(), "u64", out, true);
    return *this;
  }
  Fields& number(const char* key, float& out) {
    if (ok) ok = core::read_exact_f32(object, key, out);
    return *this;
  }
  Fields& rgb(const char* key, std::array<float, 3>& out) {
    if (ok) ok = core::read_exact_f32s(object, key, out);
    return *this;
  }
  Fields& text(const char* key, std::string& out, bool required = true) {
    if (ok) ok = core::read_text(object, key, out, required);
    return *this;
  }
  Fields& object_id(std::optional<std::string>& out) {
    if (ok) ok = core::read_text(object, "object_id", out);
    return *this;
  }
  Fields& flag(const char* key, bool& out) {
    if (ok) ok = core::read_bool(object, key, out, true);
    return *this;
  }
  template <class T>
  core::Result<T> finish(T value) const {
    // The value may be half filled after a failure, so it is dropped and only the error goes out.
    if (!ok) return core::fail(ok.error());
    return value;
  }
};

}  // namespace

core::Result<PositionedShape> parse_positioned_shape(const Json& v) {
  PositionedShape s;
  Fields f{v};
  f.index("page_index", s.page_index).number("x", s.x).number("y", s.y).number("width", s.width);
  f.number("height", s.height).rgb("fill_rgb", s.fill_rgb);
  return f.finish(s);
}

core::Result<PositionedText> parse_positioned_text(const Json& v) {
  PositionedText t;
  Fields f{v};
  f.index("page_index", t.page_index).text("text", t.text).number("x", t.x).number("y", t.y);
  f.number("font_size", t.font_size).rgb("color_rgb", t.color_rgb);
  return f.finish(t);
}

core::Result<TextEdit> parse_text_edit(const Json& v) {
  TextEdit e;
  Fields f{v};
  std::string mode;
  f.object_id(e.object_id).index("page_index", e.page_index).text("mode", mode);
  // Without this guard, a failed earlier read would leave mode empty and the unknown variant error
  // would replace the real one.
  if (f.ok) {
    if (mode == "direct") e.mode = TextEdit::Mode::Direct;
    else if (mode == "visual_replace") e.mode = TextEdit::Mode::VisualReplace;
    else f.ok = core::fail(core::AppError::msg("unknown variant `" + mode + "`, expected `direct` or `visual_replace`"));
  }
  f.text("new_text", e.new_text).number("x", e.x).number("y", e.y).number("width", e.width);
  f.number("height", e.height).number("font_size", e.font_size).rgb("color_rgb", e.color_rgb);
  // The false makes align optional, unlike the other texts read through text().
  f.flag("cover_previous", e.cover_previous).text("align", e.align, false);
  // Absent or null: Helvetica stays allowed.
  if (auto it = v.find("allow_helvetica"); f.ok && it != v.end() && !it->is_null())
    f.ok = core::read_bool(v, "allow_helvetica", e.allow_helvetica);
  return f.finish(e);
}

}  // namespace lumanto::pdf::editor
