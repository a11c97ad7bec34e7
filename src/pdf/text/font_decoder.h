#pragma once
// Font decoding: the bytes of a string operand to character codes, codes to
// Unicode text and glyph widths, and the reverse table from text to codes.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/text/cmap.h"

class QPDF;
class QPDFObjectHandle;

namespace lumanto::pdf::text {

// A W array or a Widths array holds at most this many widths per font.
inline constexpr std::size_t kMaxFontWidths = 1 << 17;
// Widths set in all while reading /W, codes set twice included.
inline constexpr std::size_t kMaxFontWidthWork = 1 << 20;

struct FontDecoder {
  std::map<std::uint32_t, std::string> code_to_text;
  std::map<std::string, std::uint32_t> text_to_code;
  std::set<std::uint32_t> explicit_codes;
  std::map<std::uint32_t, float> widths;
  float default_width = 500;
  bool two_byte_codes = false;
  bool embedded_font = false;

  float width_of(std::uint32_t code) const {
    auto it = widths.find(code);
    return it == widths.end() ? default_width : it->second;
  }
};

// Never fails: whatever is missing or malformed falls back to the defaults.
FontDecoder build_font_decoder(QPDF& doc, QPDFObjectHandle font);

// The parts of decoding that need no document, for tests and fuzzing: the
// decoder of a font given as the text of a PDF dictionary, with an optional
// ToUnicode CMap.
FontDecoder build_font_decoder_from_text(std::string_view font_dictionary,
                                         std::string_view to_unicode = {});

// Two-byte codes read big-endian, an odd last byte a code of its own.
std::vector<std::uint32_t> split_font_codes(bool two_byte_codes, std::string_view bytes);
// The text of the codes; the flag is false when a code had no mapping.
std::pair<std::string, bool> decode_font_text(const FontDecoder& decoder, std::string_view bytes);

// Merges ToUnicode pairs into a decoder (the step that follows the base
// encoding and Differences), dropping empty texts and texts with U+0000 or U+FFFD.
void merge_to_unicode(FontDecoder& decoder, const ToUnicodeMap& map);
// Rebuilds text_to_code from the other fields.
void build_reverse_table(FontDecoder& decoder);

}  // namespace lumanto::pdf::text
