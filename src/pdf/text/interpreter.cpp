/*
 * Steps through content operations, keeps the text and graphics state they set, and reports each
 * text-showing operation through on_text. Operators in step change gs_, tm_ and tlm_; show then
 * snapshots them, lets measure add up text and width over the operands, calls the hook and moves
 * tm_ past the text. Fonts must be set before text is shown, since without a decoder an operation
 * is neither reported nor advanced. State carries over from one run to the next, so consecutive
 * streams continue each other.
 */
#include "pdf/text/interpreter.h"

#include <cmath>
#include <limits>

#include "pdf/text/unicode.h"

namespace lumanto::pdf::text {

// Points are row vectors, so l takes effect first and r second; swapping the operands changes the
// result. The third column is an implied 0 0 1, which is why only the last row adds r.e and r.f.
Matrix operator*(const Matrix& l, const Matrix& r) {
  return {l.a * r.a + l.b * r.c,
          l.a * r.b + l.b * r.d,
          l.c * r.a + l.d * r.c,
          l.c * r.b + l.d * r.d,
          l.e * r.a + l.f * r.c + r.e,
          l.e * r.b + l.f * r.d + r.f};
}

Matrix translate(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }

std::optional<Matrix> matrix_from_operands(const std::vector<ContentObject>& operands) {
  if (operands.size() < 6) return std::nullopt;
  float v[6];
  for (int i = 0; i < 6; ++i) {
    auto n = pdf_object_as_number(operands[i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// run needs this answer before its first step, because each ShownText carries the flag of the
// whole stream.
bool has_inline_image_ops(const std::vector<ContentOperation>& ops) {
  for (const auto& op : ops)
    if (op.op == "BI" || op.op == "ID" || op.op == "EI") return true;
  return false;
}

namespace {

// Gives nullopt both for a missing operand and for one that is not a number, so the operators
// below handle the two alike.
std::optional<float> number_at(const std::vector<ContentObject>& operands, std::size_t i) {
  if (i >= operands.size()) return std::nullopt;
  return pdf_object_as_number(operands[i]);
}

float number_or(const std::vector<ContentObject>& operands, float fallback) {
  return number_at(operands, 0).value_or(fallback);
}

// Clamps instead of cutting off high bits, which could turn a huge render mode into an ordinary
// one: 2^32 + 3 would become 3.
int saturate_int(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

// After 4098 nested q, 4096 states are stored and 2 are only counted.
void TextInterpreter::save_state() {
  if (saved_.size() >= kMaxSavedStates) {
    ++unsaved_depth_;
    return;
  }
  saved_.push_back(gs_);
}

void TextInterpreter::restore_state() {
  // The innermost q operators are the uncounted states, so their Q must be used up first. Such a Q
  // restores nothing: changes made since its q stay in force.
  if (unsaved_depth_ > 0) {
    --unsaved_depth_;
    return;
  }
  // Font, size and spacing are left as they are.
  if (saved_.empty()) {
    // A Q without its q: back to the initial transformation and colour.
    gs_.ctm = Matrix{};
    gs_.fill = {0, 0, 0};
    return;
  }
  gs_ = std::move(saved_.back());
  saved_.pop_back();
}

// Starts from tlm_, the start of the current line, so the advance of text already shown is
// dropped. With leading 12 the new line lies 12 units down the line's own y axis, scaled and
// turned by its matrix.
void TextInterpreter::next_line() {
  tlm_ = translate(0, -gs_.text.leading) * tlm_;
  tm_ = tlm_;
}

void TextInterpreter::run(const std::vector<ContentOperation>& ops, std::size_t stream_index) {
  begin_stream(has_inline_image_ops(ops));
  for (std::size_t index = 0; index < ops.size(); ++index) step(ops[index], stream_index, index);
}

void TextInterpreter::step(const ContentOperation& op, std::size_t stream_index, std::size_t index) {
  TextState& ts = gs_.text;
  {
    const auto& o = op.operands;
    const std::string& name = op.op;
    if (name.empty()) return;
    // The first character only narrows the choice; the full name is still compared, since BT and
    // BI, for instance, share a letter.
    switch (name[0]) {
      case 'B':
        if (name == "BT") tm_ = tlm_ = Matrix{};
        break;
      case 'T':
        if (name == "Tf") {
          // Tf without a name clears the font, and show then does nothing until another Tf. A
          // missing size keeps the old one.
          if (!o.empty() && o[0].type == ContentObject::Type::Name) ts.font = o[0].bytes;
          else ts.font.reset();
          if (auto size = number_at(o, 1)) ts.size = *size;
        } else if (name == "Tc") {
          ts.char_spacing = number_or(o, 0);
        } else if (name == "Tw") {
          ts.word_spacing = number_or(o, 0);
        } else if (name == "Tz") {
          // The operand is a percentage: 50 is stored as 0.5, and a missing one as 1.
          ts.scale = number_or(o, 100) / 100;
        } else if (name == "TL") {
          ts.leading = number_or(o, 0);
        } else if (name == "Ts") {
          ts.rise = number_or(o, 0);
        } else if (name == "Tr") {
          // Only an integer operand counts; a real or missing one gives mode 0, filled text.
          ts.render_mode = !o.empty() && o[0].type == ContentObject::Type::Integer ? saturate_int(o[0].integer) : 0;
        } else if (name == "Td" || name == "TD") {
          auto tx = number_at(o, 0), ty = number_at(o, 1);
          if (tx && ty) {
            // "0 -14 TD" sets the leading to 14, so a following T* moves down by the same distance
            // again.
            if (name == "TD") ts.leading = -*ty;
            tlm_ = translate(*tx, *ty) * tlm_;
            tm_ = tlm_;
          }
        } else if (name == "Tm") {
          // Replaces both matrices instead of multiplying into them; a malformed Tm changes
          // nothing.
          if (auto m = matrix_from_operands(o)) tm_ = tlm_ = *m;
        } else if (name == "T*") {
          next_line();
        } else if (name == "Tj" || name == "TJ") {
          show(op, stream_index, index, false);
        }
        break;
      case '\'':
        if (name == "'") {
          // The move must come first, so that the string is reported at the start of the new line.
          next_line();
          show(op, stream_index, index, false);
        }
        break;
      case '"':
        if (name == "\"") {
          // Missing spacing operands keep the current values here, while Tw and Tc fall back to 0.
          if (auto tw = number_at(o, 0)) ts.word_spacing = *tw;
          if (auto tc = number_at(o, 1)) ts.char_spacing = *tc;
          next_line();
          // Passes strings_only because the operands still include the two spacing numbers, which
          // measure would otherwise take for TJ adjustments.
          show(op, stream_index, index, true);
        }
        break;
      case 'c':
        if (name == "cm") {
          // The new matrix goes on the left, so it applies before the transformation already in
          // force.
          if (auto m = matrix_from_operands(o)) gs_.ctm = *m * gs_.ctm;
        }
        break;
      case 'q':
        if (name == "q") save_state();
        break;
      case 'Q':
        if (name == "Q") restore_state();
        break;
      case 'r':
      case 's':
        if (name == "rg" || name == "sc" || name == "scn") {
          // Three or more numbers are read as red, green and blue; with fewer, the fill stays as
          // it was.
          if (o.size() >= 3) {
            auto r = number_at(o, 0), g = number_at(o, 1), b = number_at(o, 2);
            if (r && g && b) gs_.fill = {*r, *g, *b};
          }
        }
        break;
      case 'g':
        if (name == "g")
          if (auto v = number_at(o, 0)) gs_.fill = {*v, *v, *v};
        break;
      case 'k':
        if (name == "k" && o.size() >= 4) {
          auto c = number_at(o, 0), m = number_at(o, 1), y = number_at(o, 2), k = number_at(o, 3);
          // Each ink and black reduce the light together: 0 1 1 0 gives (1, 0, 0), and k = 1 gives
          // black whatever the rest.
          if (c && m && y && k)
            gs_.fill = {(1 - *c) * (1 - *k), (1 - *m) * (1 - *k), (1 - *y) * (1 - *k)};
        }
        break;
      case 'D':
        // No state is saved around this call. A hook that runs a form on this interpreter has to
        // pair save_state and restore_state itself if the form's changes must not last.
        if (name == "Do" && hooks_.on_xobject && !o.empty() && o[0].type == ContentObject::Type::Name)
          hooks_.on_xobject(*this, o[0].bytes);
        break;
      default:
        break;
    }
  }
}

void TextInterpreter::measure(const ContentObject& o, const FontDecoder& font, ShownText& shown, float& w,
                              bool strings_only, std::size_t depth) {
  const TextState& ts = gs_.text;
  if (o.is_number()) {
    // A positive TJ number pulls the next text back: 120 at size 10 and scale 1 changes w by -1.2.
    if (!strings_only) w += -*pdf_object_as_number(o) / 1000 * ts.size * ts.scale;
  } else if (o.type == ContentObject::Type::String) {
    auto [text, complete] = decode_font_text(font, o.bytes);
    if (!complete) shown.fully_decoded = false;
    const float start = w;
    for (std::uint32_t code : split_font_codes(font.two_byte_codes, o.bytes)) {
      // Word spacing applies to the single-byte code 32 only, whatever text that code maps to.
      const float tw = !font.two_byte_codes && code == 32 ? ts.word_spacing : 0;
      // Width 500 at size 12 with character spacing 1 advances 6 + 1 = 7, or 3.5 at scale 0.5.
      // Codes without text advance too.
      w += (font.width_of(code) / 1000 * ts.size + ts.char_spacing + tw) * ts.scale;
    }
    if (hooks_.collect_pieces) shown.pieces.push_back({text, start, w});
    shown.text += text;
  } else if (o.type == ContentObject::Type::Array && !strings_only && depth < kMaxContentNesting) {
    // The depth limit bounds the recursion; arrays nested deeper add neither text nor width.
    for (const auto& item : o.items) measure(item, font, shown, w, strings_only, depth + 1);
  }
}

void TextInterpreter::show(const ContentOperation& op, std::size_t stream_index, std::size_t op_index,
                           bool strings_only) {
  const TextState& ts = gs_.text;
  if (!ts.font || !fonts_ || fonts_->empty()) return;
  auto it = fonts_->find(*ts.font);
  if (it == fonts_->end() || !it->second) return;
  const FontDecoder& font = *it->second;

  ShownText shown;
  shown.stream_index = stream_index;
  shown.op_index = op_index;
  shown.font_name = *ts.font;
  // font and font_name point into the font table and the current state, so a hook that keeps a
  // ShownText must copy what they refer to.
  shown.font = &font;
  shown.stream_has_inline_images = inline_images_;
  shown.tm = tm_;
  shown.ctm = gs_.ctm;
  shown.rise = ts.rise;
  shown.font_size = ts.size;
  shown.fill = gs_.fill;
  shown.render_mode = ts.render_mode;
  float w = 0;
  for (const auto& operand : op.operands) measure(operand, font, shown, w, strings_only, 0);
  shown.advance = w;

  // Modes 3 and 7 paint nothing: one is invisible text, the other only adds to the clipping path.
  if (ts.render_mode != 3 && ts.render_mode != 7) visible_chars_ += count_non_white_space(shown.text);
  if (hooks_.on_text) hooks_.on_text(shown);
  // Comes after the hook, which may still read the position before the text. w already includes
  // size and scale, so a plain shift along the baseline is enough.
  tm_ = translate(w, 0) * tm_;
}

}  // namespace lumanto::pdf::text
