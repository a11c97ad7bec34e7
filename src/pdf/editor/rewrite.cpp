// In-place rewrite of one text-showing operation: the run's own font when it
// can draw the new text, else standard Helvetica for that operation alone.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <set>
#include <memory>

#include "core/text.h"
#include "pdf/editor/content.h"
#include "pdf/editor/rewrite.h"
#include "pdf/text/pdf_access.h"
#include "pdf/text/text.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::editor {

using text::ContentObject;
using text::ContentOperation;

namespace {

// The run's own stream is parsed whole to be written back; past this size the
// operations would take too much memory.
constexpr std::size_t kMaxRewrittenStreamBytes = std::size_t{16} << 20;

// The four PDF operators that show text. Their string sits in different operands, which
// rewrite_text_run handles case by case.
bool shows_text(const std::string& op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// The name is the resource name without its slash, as Tf operands hold it here.
struct RunFont {
  std::string name;
  float size = 0;
};

// The font of the last Tf ahead of the run; q and Q save and restore it, as
// they do the rest of the text state.
std::optional<RunFont> find_run_font(const std::vector<QPDFObjectHandle>& streams, std::size_t stream_index,
                                     std::size_t op_index,
                                     const std::vector<ContentOperation>& run_stream_ops) {
  struct State {
    std::optional<std::string> name;
    float size = 0;
  };
  // No name until a Tf is met. For "/F1 12 Tf q /F2 9 Tf Q" the state ends at F1 and 12, because Q
  // brings back what q saved.
  State state;
  std::vector<State> saved;
  auto step = [&](const ContentOperation& op) {
    if (op.op == "q") {
      if (saved.size() < 4096) saved.push_back(state);
    } else if (op.op == "Q") {
      // A Q with nothing saved is ignored and leaves the font as it is.
      if (!saved.empty()) {
        state = saved.back();
        saved.pop_back();
      }
    } else if (op.op == "Tf") {
      // A Tf without a name clears the font, so the run is refused as unknown instead of being
      // written with an earlier font.
      if (!op.operands.empty() && op.operands[0].type == ContentObject::Type::Name) state.name = op.operands[0].bytes;
      else state.name.reset();
      if (op.operands.size() >= 2)
        if (auto v = text::pdf_object_as_number(op.operands[1])) state.size = *v;
    }
  };
  // Streams ahead of the run are read one operation at a time; one that
  // doesn't parse whole counts for nothing.
  for (std::size_t i = 0; i < stream_index && i < streams.size(); ++i) {
    // A page's streams form one sequence, so a font set in an earlier stream still holds in the
    // run's stream.
    auto bytes = text::stream_bytes(streams[i]);
    if (!bytes) continue;
    // Operations are applied while the stream is still being parsed, so the state and the saved
    // stack are kept to undo them if the parse fails midway.
    State at_start = state;
    auto saved_at_start = saved;
    auto parsed = text::parse_content_each(*bytes, [&](ContentOperation& op) {
      step(op);
      return true;
    });
    if (!parsed) {
      state = at_start;
      saved = std::move(saved_at_start);
    }
  }
  // Stops just before the run: a later Tf has no effect on it.
  for (std::size_t j = 0; j < op_index && j < run_stream_ops.size(); ++j) step(run_stream_ops[j]);
  if (!state.name) return std::nullopt;
  return RunFont{*state.name, state.size};
}

// Whether an embedded font program holds the glyph of a code. Fonts whose
// program FreeType can't read, or whose codes it can't map, are trusted.
class GlyphCheck {
 public:
  GlyphCheck(QPDFObjectHandle font, const text::FontDecoder& decoder) : decoder_(decoder) {
    try {
      // QPDF may throw on a damaged font. Releasing leaves no face, and has_glyph then accepts the
      // codes of fonts other than Type 3.
      load(font);
    } catch (const std::exception&) {
      release();
    }
  }
  ~GlyphCheck() { release(); }
  // A copy would free the same FreeType handles twice.
  GlyphCheck(const GlyphCheck&) = delete;
  GlyphCheck& operator=(const GlyphCheck&) = delete;

  // A Type 3 font draws only the codes its CharProcs hold a procedure for.
  bool checks_every_code() const { return type3_; }

  // Tries the most specific mapping first: Type 3 procedures, composite glyph ids, glyph names,
  // then the font's charmaps. The method is const but changes the face's current charmap, so each
  // path that uses one selects it before looking up.
  bool has_glyph(std::uint32_t code) const {
    if (type3_) {
      // The code leads to a name through Differences, and the name must have a procedure in
      // CharProcs.
      auto it = differences_.find(code);
      return it != differences_.end() && char_procs_.count(it->second) > 0;
    }
    if (!face_) return true;
    if (composite_) {
      // Only with an Identity encoding is the code itself the CID; with others there is nothing to
      // look up here, so the code is accepted.
      if (!identity_) return true;
      std::uint32_t gid = code;
      if (!cid_to_gid_.empty()) {
        // The map holds two bytes per code, highest first: code 5 is at bytes 10 and 11. A code
        // past its end has no glyph.
        if (2 * std::size_t(code) + 1 >= cid_to_gid_.size()) return false;
        gid = (std::uint32_t(std::uint8_t(cid_to_gid_[2 * code])) << 8) | std::uint8_t(cid_to_gid_[2 * code + 1]);
      }
      // Glyph 0 is the "missing glyph" shape, so it counts as not drawable.
      return gid > 0 && gid < static_cast<std::uint32_t>(face_->num_glyphs);
    }
    if (auto it = differences_.find(code); it != differences_.end() && FT_HAS_GLYPH_NAMES(face_)) {
      std::string name = it->second;
      return FT_Get_Name_Index(face_, name.data()) != 0;
    }
    for (int i = 0; i < face_->num_charmaps; ++i) {
      FT_CharMap cm = face_->charmaps[i];
      // Platform 3 with encoding 0 is the symbol charmap, where code 0x41 is usually found at
      // 0xF041; the bare code is tried second. The first charmap in the face's order that fits
      // either test decides.
      if (cm->platform_id == 3 && cm->encoding_id == 0) {
        FT_Set_Charmap(face_, cm);
        return FT_Get_Char_Index(face_, 0xF000 + code) != 0 || FT_Get_Char_Index(face_, code) != 0;
      }
      if (cm->platform_id == 1 && cm->encoding_id == 0 && truetype_) {
        FT_Set_Charmap(face_, cm);
        return FT_Get_Char_Index(face_, code) != 0;
      }
    }
    // Without such a charmap the check goes through Unicode. A code with no known text, or one
    // that stands for several characters such as a ligature, can't be checked this way and is
    // accepted.
    auto text = decoder_.code_to_text.find(code);
    if (text == decoder_.code_to_text.end()) return true;
    auto chars = core::decode_utf8_lossy(text->second);
    if (chars.size() != 1) return true;
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0) return true;
    return FT_Get_Char_Index(face_, chars[0]) != 0;
  }

 private:
  void load(QPDFObjectHandle font) {
    QPDFObjectHandle descriptor_owner = font;
    std::string subtype = name_of(text::dict_get(font, "/Subtype"));
    if (subtype == "/Type0") {
      composite_ = true;
      identity_ = name_of(text::dict_get(font, "/Encoding")).starts_with("/Identity");
      QPDFObjectHandle kids = text::dict_get(font, "/DescendantFonts");
      if (!kids.isArray() || kids.getArrayNItems() < 1) return;
      // A Type0 font has no descriptor or program of its own; its descendant holds them, along
      // with the glyph map.
      descriptor_owner = kids.getArrayItem(0);
      QPDFObjectHandle map = text::dict_get(descriptor_owner, "/CIDToGIDMap");
      if (map.isStream()) {
        auto bytes = text::stream_bytes(map, std::size_t{1} << 20);
        // Returning before the face is loaded makes has_glyph accept the codes. Going on would
        // check them as if no map existed.
        if (!bytes) return;
        cid_to_gid_ = *bytes;
      }
    } else {
      if (subtype == "/Type3") {
        type3_ = true;
        // The slash is stripped here and in Differences below, so that the two sets of names
        // compare equal.
        QPDFObjectHandle procs = text::dict_get(font, "/CharProcs");
        if (procs.isDictionary())
          for (const auto& key : procs.getKeys()) char_procs_.insert(key.substr(1));
      }
      QPDFObjectHandle enc = text::dict_get(font, "/Encoding");
      QPDFObjectHandle diffs = text::dict_get(enc, "/Differences");
      if (diffs.isArray()) {
        // A number sets the code and the names after it take consecutive ones: [65 /A /B 97 /a]
        // gives 65 A, 66 B and 97 a.
        std::uint32_t code = 0;
        int n = std::min(diffs.getArrayNItems(), 4096);
        for (int i = 0; i < n; ++i) {
          QPDFObjectHandle item = diffs.getArrayItem(i);
          if (item.isInteger()) code = static_cast<std::uint32_t>(std::max<long long>(0, item.getIntValue()));
          else if (item.isName()) differences_[code++] = item.getName().substr(1);
        }
      }
    }
    QPDFObjectHandle descriptor = text::dict_get(descriptor_owner, "/FontDescriptor");
    QPDFObjectHandle program;
    // The first key that holds a stream wins. FontFile2 is the TrueType one, and only for it does
    // has_glyph use the platform 1 charmap.
    for (const char* key : {"/FontFile2", "/FontFile", "/FontFile3"}) {
      program = text::dict_get(descriptor, key);
      if (program.isStream()) {
        truetype_ = std::string_view(key) == "/FontFile2";
        break;
      }
    }
    if (!program.isStream()) return;
    auto bytes = text::stream_bytes(program, std::size_t{32} << 20);
    if (!bytes || bytes->empty()) return;
    // FreeType doesn't copy the memory of a face, so the bytes must live in a member, unchanged,
    // for as long as the face does.
    data_ = std::move(*bytes);
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    if (FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(data_.data()), static_cast<FT_Long>(data_.size()),
                           0, &face_) != 0)
      face_ = nullptr;
  }

  static std::string name_of(QPDFObjectHandle h) { return h.isName() ? h.getName() : std::string(); }

  // The face goes before the library it belongs to. The pointers are cleared so that the
  // destructor can call this again after a failed load.
  void release() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
    face_ = nullptr;
    library_ = nullptr;
  }

  // Held by reference: the decoder must outlive this object, so rewrite_text_run declares it
  // first.
  const text::FontDecoder& decoder_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::string data_;
  bool composite_ = false;
  bool identity_ = false;
  bool truetype_ = false;
  bool type3_ = false;
  std::set<std::string> char_procs_;
  std::string cid_to_gid_;
  // Character codes to glyph names, without the slash, as the font's Differences give them.
  std::map<std::uint32_t, std::string> differences_;
};

// The codes of the text in the font, each one a glyph the font can draw.
std::optional<std::string> encode_with_font(const text::FontDecoder& decoder, const GlyphCheck& glyphs,
                                            std::string_view utf8) {
  if (decoder.text_to_code.empty()) return std::nullopt;
  std::string out;
  for (char32_t c : core::decode_utf8_lossy(utf8)) {
    // Looked up one character at a time, so a code that stands for several characters is not used.
    auto it = decoder.text_to_code.find(text::utf8_of(c));
    if (it == decoder.text_to_code.end()) return std::nullopt;
    std::uint32_t code = it->second;
    if (decoder.embedded_font) {
      // In an embedded font a code needs a width other than zero as well as a glyph; a missing
      // width is refused like a missing glyph.
      auto w = decoder.widths.find(code);
      if (w == decoder.widths.end() || w->second == 0) return std::nullopt;
      if (!glyphs.has_glyph(code)) return std::nullopt;
    } else if (glyphs.checks_every_code() && !glyphs.has_glyph(code)) {
      // Without an embedded program there is no face to ask, but a Type 3 font can still be
      // checked against its procedures.
      return std::nullopt;
    }
    if (decoder.two_byte_codes) {
      // A code that doesn't fit is refused, not cut, since cutting would show another character.
      // Two-byte codes go highest byte first: 0x0141 becomes 01 41.
      if (code > 0xFFFF) return std::nullopt;
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    } else {
      if (code > 0xFF) return std::nullopt;
      out.push_back(static_cast<char>(code));
    }
  }
  return out;
}

// The characters of the text, each once, that the font can't draw.
std::string chars_not_in_font(const text::FontDecoder& decoder, const GlyphCheck& glyphs, std::string_view utf8) {
  std::string out;
  std::vector<char32_t> seen;
  for (char32_t c : core::decode_utf8_lossy(utf8)) {
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    std::string one = text::utf8_of(c);
    auto own = encode_with_font(decoder, glyphs, one);
    // Each character must encode alone and decode back to itself. The result can still be empty
    // although the whole text was refused, and rewrite_error_text has a wording for that.
    if (!own || text::decode_font_text(decoder, *own).first != one) out += one;
  }
  return out;
}

}  // namespace

// Looks for the words anywhere in the name, ignoring ASCII case, so a subset prefix does no harm:
// "ABCDEF+Serif-BoldOblique" gives bold and italic, and "SemiBold" counts as bold.
BaseFontStyle base_font_style(std::string_view base_font) {
  std::string lower(base_font);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto has = [&](const char* w) { return lower.find(w) != std::string::npos; };
  return {has("bold") || has("black") || has("heavy"), has("italic") || has("oblique")};
}

std::string rewrite_error_text(const TextRewriteError& e) {
  switch (e.kind) {
    case TextRewriteErrorKind::ContentChanged: return "El contenido de la página cambió. Vuelve a seleccionar el texto.";
    case TextRewriteErrorKind::FontUnknown: return "No se pudo identificar la fuente de ese texto. Usa reemplazo visual.";
    case TextRewriteErrorKind::Unencodable:
      return "Ninguna fuente disponible puede escribir estos caracteres: " + e.text + ". Quítalos o usa reemplazo visual.";
    case TextRewriteErrorKind::InlineImages:
      return "Esta página mezcla texto con imágenes incrustadas y no puede reescribirse sin riesgo. Usa reemplazo visual.";
    case TextRewriteErrorKind::WriteFailed: return "No se pudo escribir el contenido: " + e.text;
    case TextRewriteErrorKind::NeedsHelvetica:
      // The text is empty when no single character is to blame, and the message then speaks of the
      // font alone.
      return (e.text.empty() ? std::string("La fuente de este texto no puede escribirlo así")
                             : "La fuente de este texto no tiene estos caracteres: " + e.text) +
             ". Si lo aplicas, la línea se escribirá en Helvetica y cambiará de aspecto.";
  }
  return e.text;
}

// Answers true when the run was written in Helvetica and false when its own font served. The
// stream is replaced only at the end, after all the checks, so a refusal leaves the page's content
// as it was.
std::expected<bool, TextRewriteError> rewrite_text_run(PdfDocument& doc, QPDFObjGen page_id, std::size_t stream_index,
                                                       std::size_t op_index, std::string_view new_text,
                                                       bool allow_helvetica) {
  using K = TextRewriteErrorKind;
  auto fail = [](K kind, std::string text = {}) { return std::unexpected(TextRewriteError{kind, std::move(text)}); };
  try {
    QPDF& q = doc.qpdf();
    QPDFObjectHandle page = q.getObject(page_id);
    auto streams = text::page_content_streams(page);
    // The indexes come from an earlier listing. One that no longer leads to a text operation is
    // reported as changed content, here and again once the operations are parsed.
    if (stream_index >= streams.size() || !streams[stream_index].isStream()) return fail(K::ContentChanged);
    auto bytes = text::stream_bytes(streams[stream_index]);
    if (!bytes) return fail(K::ContentChanged);
    if (bytes->size() > kMaxRewrittenStreamBytes)
      return fail(K::WriteFailed, "el contenido de la página es demasiado grande para reescribirlo");
    auto parsed = text::parse_content(*bytes);
    if (!parsed) return fail(K::WriteFailed, parsed.error());
    auto& ops = *parsed;
    if (text::has_inline_image_ops(ops)) return fail(K::InlineImages);
    if (op_index >= ops.size() || !shows_text(ops[op_index].op)) return fail(K::ContentChanged);
    auto run_font = find_run_font(streams, stream_index, op_index, ops);
    if (!run_font) return fail(K::FontUnknown);
    QPDFObjectHandle fonts = text::dict_get(text::inherited_resources(page), "/Font");
    // The content names the font by its resource name, so it is looked up in the page's resources,
    // inherited ones included.
    QPDFObjectHandle font = text::dict_get(fonts, ("/" + run_font->name).c_str());
    if (!font.isDictionary()) return fail(K::FontUnknown);

    text::FontDecoder decoder = text::build_font_decoder(q, font);
    GlyphCheck glyphs(font, decoder);
    std::string string_bytes;
    std::optional<std::string> helvetica;
    auto own = encode_with_font(decoder, glyphs, new_text);
    // Encoding alone isn't proof: two characters could share a code. The codes must read back as
    // exactly the new text, or the font is passed over.
    if (own && text::decode_font_text(decoder, *own).first == new_text) {
      string_bytes = std::move(*own);
    } else {
      // Checked before the permission, so the user isn't asked to accept Helvetica for text it
      // couldn't write either.
      std::string bad = text::unencodable_chars(new_text);
      if (!bad.empty()) return fail(K::Unencodable, bad);
      if (!allow_helvetica) return fail(K::NeedsHelvetica, chars_not_in_font(decoder, glyphs, new_text));
      string_bytes = text::encode_win_ansi(new_text);
      // Bold and italic are carried over from the font's name, so the replacement stays close in
      // look; without a BaseFont the plain style is used.
      QPDFObjectHandle base = text::dict_get(font, "/BaseFont");
      BaseFontStyle style = base.isName() ? base_font_style(base.getName()) : BaseFontStyle{};
      auto name = text::ensure_helvetica_font(q, page_id, style.bold, style.italic);
      if (!name) return fail(K::WriteFailed, name.error());
      helvetica = *name;
    }

    ContentObject operand = ContentObject::make_string(string_bytes, true);
    ContentOperation& op = ops[op_index];
    if (op.op == "TJ") {
      ContentObject array;
      array.type = ContentObject::Type::Array;
      // The whole array gives way to a single string, so the spacing adjustments between its old
      // pieces are gone.
      array.items.push_back(operand);
      op.operands = {array};
    } else if (op.op == "\"") {
      while (op.operands.size() < 3) op.operands.push_back(ContentObject::make_integer(0));
      // This operator takes word spacing, character spacing and then the string; the two spacings
      // are kept, and missing ones were filled with 0 above.
      op.operands[2] = operand;
    } else if (op.operands.empty()) {
      op.operands.push_back(operand);
    } else {
      op.operands[0] = operand;
    }
    if (helvetica) {
      // The later insertion goes first, so op_index still points at the run for the second. With
      // the run at 7, the old font is set again at 8, then Helvetica goes in at 7, leaving the run
      // at 8 and the restoring Tf at 9. Text after the run keeps its font. The reference op is no
      // longer valid from here on, and later operations in the stream move by two.
      ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(op_index) + 1,
                 ContentOperation{"Tf", {ContentObject::make_name(run_font->name),
                                         ContentObject::make_real(run_font->size)}});
      ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(op_index),
                 ContentOperation{"Tf", {ContentObject::make_name(*helvetica),
                                         ContentObject::make_real(run_font->size)}});
    }
    // The page's own copy: a page sharing the stream keeps its text.
    replace_page_stream(q, page, stream_index, text::write_content(ops));
    return helvetica.has_value();
  } catch (const std::exception& e) {
    // QPDF reports damaged objects by throwing; callers get that as a failed write instead of an
    // exception.
    return fail(K::WriteFailed, e.what());
  }
}

}  // namespace lumanto::pdf::editor
