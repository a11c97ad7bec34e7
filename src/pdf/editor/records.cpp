#include <cmath>
#include <limits>

#include "core/json_types.h"
#include "pdf/editor/editor.h"

namespace lumanto::pdf::editor {

namespace {

using core::ArgType;

struct Reader {
  const Json& object;
  std::optional<std::string> why;

  const Json* required(const char* key) {
    if (why) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) {
      why = std::string("missing field `") + key + "`";
      return nullptr;
    }
    return &*it;
  }
  bool check(const Json* v, ArgType type) {
    if (!v) return false;
    if (auto m = core::type_mismatch(*v, type)) {
      why = *m;
      return false;
    }
    return true;
  }
  // A number that a 32-bit float holds: one beyond its range would be
  // written as something else than was sent.
  float as_float(const Json& v) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) {
      why = "invalid value: floating point `" + v.dump() + "`, expected f32";
      return 0.0f;
    }
    return static_cast<float>(d);
  }
  float number(const char* key) {
    const Json* v = required(key);
    return check(v, ArgType::Number) ? as_float(*v) : 0.0f;
  }
  std::uint64_t index(const char* key) {
    const Json* v = required(key);
    if (!v || why) return 0;
    if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
      if (v->is_number_integer())
        why = "invalid value: integer `" + v->dump() + "`, expected u64";
      else
        why = "invalid type: " + core::describe_json_value(*v) + ", expected u64";
      return 0;
    }
    return v->get<std::uint64_t>();
  }
  std::string text(const char* key) {
    const Json* v = required(key);
    return check(v, ArgType::String) ? v->get<std::string>() : std::string();
  }
  bool flag(const char* key) {
    const Json* v = required(key);
    return check(v, ArgType::Bool) ? v->get<bool>() : false;
  }
  std::array<float, 3> rgb(const char* key) {
    std::array<float, 3> out{0, 0, 0};
    const Json* v = required(key);
    if (!check(v, ArgType::Array)) return out;
    if (v->size() != 3) {
      why = "invalid length " + std::to_string(v->size()) + ", expected an array of length 3";
      return out;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      if (!check(&(*v)[i], ArgType::Number)) return out;
      out[i] = as_float((*v)[i]);
      if (why) return out;
    }
    return out;
  }
};

core::Result<void> object_check(const Json& v) {
  if (auto why = core::type_mismatch(v, ArgType::Object))
    return core::fail(core::AppError::msg(*why));
  return {};
}

template <class T>
core::Result<T> finish(const Reader& r, T value) {
  if (r.why) return core::fail(core::AppError::msg(*r.why));
  return value;
}

}  // namespace

std::string EditorError::reply() const {
  switch (kind_) {
    case Kind::Validation: return "Validación: " + text_;
    case Kind::Io: return "I/O: " + text_;
    case Kind::Message: break;
  }
  return text_;
}

core::Result<PositionedShape> parse_positioned_shape(const Json& v) {
  if (auto ok = object_check(v); !ok) return core::fail(ok.error());
  Reader r{v, {}};
  PositionedShape s;
  s.page_index = r.index("page_index");
  s.x = r.number("x");
  s.y = r.number("y");
  s.width = r.number("width");
  s.height = r.number("height");
  s.fill_rgb = r.rgb("fill_rgb");
  return finish(r, s);
}

core::Result<PositionedText> parse_positioned_text(const Json& v) {
  if (auto ok = object_check(v); !ok) return core::fail(ok.error());
  Reader r{v, {}};
  PositionedText t;
  t.page_index = r.index("page_index");
  t.text = r.text("text");
  t.x = r.number("x");
  t.y = r.number("y");
  t.font_size = r.number("font_size");
  t.color_rgb = r.rgb("color_rgb");
  return finish(r, t);
}

core::Result<TextEdit> parse_text_edit(const Json& v) {
  if (auto ok = object_check(v); !ok) return core::fail(ok.error());
  Reader r{v, {}};
  TextEdit e;
  if (auto it = v.find("object_id"); it != v.end() && !it->is_null()) {
    if (r.check(&*it, ArgType::String)) e.object_id = it->get<std::string>();
  }
  e.page_index = r.index("page_index");
  std::string mode = r.text("mode");
  if (!r.why) {
    if (mode == "direct") e.mode = TextEdit::Mode::Direct;
    else if (mode == "visual_replace") e.mode = TextEdit::Mode::VisualReplace;
    else r.why = "unknown variant `" + mode + "`, expected `direct` or `visual_replace`";
  }
  e.new_text = r.text("new_text");
  e.x = r.number("x");
  e.y = r.number("y");
  e.width = r.number("width");
  e.height = r.number("height");
  e.font_size = r.number("font_size");
  e.color_rgb = r.rgb("color_rgb");
  e.cover_previous = r.flag("cover_previous");
  if (auto it = v.find("align"); it != v.end() && !r.why) {
    if (r.check(&*it, ArgType::String)) e.align = it->get<std::string>();
  }
  if (auto it = v.find("allow_helvetica"); it != v.end() && !it->is_null() && !r.why) {
    if (r.check(&*it, ArgType::Bool)) e.allow_helvetica = it->get<bool>();
  }
  return finish(r, e);
}

}  // namespace lumanto::pdf::editor
