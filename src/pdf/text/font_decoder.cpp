/*
 * Builds a FontDecoder from a font dictionary and uses it to turn string bytes into codes and
 * text. For a simple font, build lays down a base encoding, then Differences, then ToUnicode, each
 * overwriting the one before; a composite font gets its text from ToUnicode alone. Widths follow,
 * and the reverse table comes last because it depends on the text, the explicit codes and the
 * widths. The two public builders turn exceptions into a default decoder, so callers need no error
 * handling of their own.
 */
#include "pdf/text/font_decoder.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <optional>

#include "pdf/text/encodings.h"
#include "pdf/text/pdf_access.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf::text {

namespace {

// ToUnicode CMaps are small; anything beyond this is not a real one.
constexpr std::size_t kMaxCMapStreamBytes = 16 << 20;

using BaseEncoding = std::optional<char32_t> (*)(std::uint8_t);

// An encoding the font names, else the one it has of its own.
BaseEncoding encoding_by_name(QPDFObjectHandle name, BaseEncoding builtin) {
  // qpdf returns names with their leading slash, hence the slashes here. A missing or unknown name
  // leaves the builtin choice in force.
  if (name.isName()) {
    if (name.getName() == "/MacRomanEncoding") return mac_roman_char;
    if (name.getName() == "/StandardEncoding") return standard_encoding_char;
    if (name.getName() == "/WinAnsiEncoding") return win_ansi_char;
  }
  return builtin;
}

// What a simple font draws without an encoding of the document's, as viewers
// read it: a Type 1 font its built-in one (StandardEncoding for the Latin
// fonts, their own for Symbol and ZapfDingbats); other kinds WinAnsi.
BaseEncoding builtin_encoding(QPDFObjectHandle font) {
  QPDFObjectHandle subtype = font.getKey("/Subtype");
  if (!subtype.isNameAndEquals("/Type1") && !subtype.isNameAndEquals("/MMType1")) return win_ansi_char;
  QPDFObjectHandle base = font.getKey("/BaseFont");
  std::string name = base.isName() ? base.getName().substr(1) : std::string();
  // A subset's name has six capitals and "+" ahead of the font's.
  if (name.size() > 7 && name[6] == '+') name = name.substr(7);
  // The subset tag has to be gone by now: "ABCDEF+Symbol" must compare as "Symbol" or the font
  // would be read with StandardEncoding.
  if (name == "Symbol") return symbol_encoding_char;
  if (name == "ZapfDingbats") return zapf_dingbats_char;
  return standard_encoding_char;
}

// Codes arrive in 64 bits so that a start code plus an offset can pass 32 bits and be dropped here
// instead of wrapping round to a low code.
void set_width(FontDecoder& d, std::uint64_t code, float w) {
  if (code > 0xFFFFFFFFu) return;
  // A full table takes no new codes but still lets a known code change its width.
  if (d.widths.size() >= kMaxFontWidths && d.widths.count(static_cast<std::uint32_t>(code)) == 0) return;
  d.widths[static_cast<std::uint32_t>(code)] = w;
}

// /W mixes two forms, "first [w w ...]" and "first last w". From [1 [500 600] 10 12 250], code 1
// gets 500, code 2 gets 600 and codes 10 to 12 get 250.
void read_composite_widths(FontDecoder& d, QPDFObjectHandle font) {
  QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
  if (!descendants.isArray() || descendants.getArrayNItems() == 0) return;
  QPDFObjectHandle cid = descendants.getArrayItem(0);
  if (!cid.isDictionary()) return;
  // Replaces the 1000 that build has set for composite fonts.
  if (auto dw = number_of(cid.getKey("/DW"))) d.default_width = *dw;
  QPDFObjectHandle w = cid.getKey("/W");
  if (!w.isArray()) return;
  const int n = w.getArrayNItems();
  int i = 0;
  // Counts assignments and not table entries: ranges that keep rewriting the same codes don't grow
  // the table, so its size alone would not bound the loop.
  std::size_t work = 0;
  while (i < n && work < kMaxFontWidthWork) {
    QPDFObjectHandle first = w.getArrayItem(i);
    auto c = number_of(first);
    // A malformed entry ends the reading, since the position of the next one is then unknown;
    // widths read so far are kept.
    if (!c || i + 1 >= n) break;
    const std::uint64_t start = saturating_code(first);
    QPDFObjectHandle next = w.getArrayItem(i + 1);
    if (next.isArray()) {
      const int m = next.getArrayNItems();
      // An element that is not a number is skipped but still uses up its code, so the widths after
      // it stay on the right codes.
      for (int j = 0; j < m && work < kMaxFontWidthWork; ++j, ++work)
        if (auto width = number_of(next.getArrayItem(j))) set_width(d, start + j, *width);
      i += 2;
      continue;
    }
    if (i + 2 >= n) break;
    QPDFObjectHandle width_obj = w.getArrayItem(i + 2);
    auto c2 = number_of(next);
    auto width = number_of(width_obj);
    if (!c2 || !width) break;
    const std::uint64_t end = saturating_code(next);
    // The order is tested first because the unsigned subtraction would wrap for a reversed range.
    // Such a range, or one of more than 65536 codes, sets nothing, and reading goes on with the
    // next entry.
    if (end >= start && end - start <= 65535)
      for (std::uint64_t k = start; k <= end && d.widths.size() < kMaxFontWidths && work < kMaxFontWidthWork;
           ++k, ++work)
        set_width(d, k, *width);
    if (d.widths.size() >= kMaxFontWidths) break;
    i += 3;
  }
}

// Entry i of /Widths belongs to code FirstChar + i: with FirstChar 32, the third entry is the
// width of code 34. A missing FirstChar counts as 0.
void read_simple_widths(FontDecoder& d, QPDFObjectHandle font) {
  QPDFObjectHandle first_char = font.getKey("/FirstChar");
  const std::uint64_t first = number_of(first_char) ? saturating_code(first_char) : 0;
  QPDFObjectHandle widths = font.getKey("/Widths");
  if (widths.isArray()) {
    const int n = widths.getArrayNItems();
    for (int i = 0; i < n; ++i)
      if (auto w = number_of(widths.getArrayItem(i))) set_width(d, first + i, *w);
  }
  // The flag makes build_reverse_table leave out codes without a width. Set on a font with no
  // widths at all, it would empty the reverse table.
  if (!d.widths.empty()) {
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    if (descriptor.isDictionary() &&
        (descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") || descriptor.hasKey("/FontFile3")))
      d.embedded_font = true;
  }
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  // Takes the place of the 500 from build, whether or not /Widths was present.
  if (descriptor.isDictionary())
    if (auto missing = number_of(descriptor.getKey("/MissingWidth"))) d.default_width = *missing;
}

// A number sets the current code and each name takes that code and moves to the next: [39
// /quotesingle /a 96 /grave] maps 39 to ', 40 to a and 96 to `.
void read_differences(FontDecoder& d, QPDFObjectHandle differences) {
  if (!differences.isArray()) return;
  std::uint64_t code = 0;
  const int n = differences.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle item = differences.getArrayItem(i);
    if (item.isInteger() || item.isReal()) {
      code = saturating_code(item);
    } else if (item.isName()) {
      std::string name = item.getName().substr(1);
      // A name without a known character leaves the text of the base encoding in place.
      if (auto c = glyph_name_char(name); c && code <= 0xFFFFFFFFu) {
        d.code_to_text[static_cast<std::uint32_t>(code)] = utf8_of(*c);
        d.explicit_codes.insert(static_cast<std::uint32_t>(code));
      }
      // Advances for unknown names as well, or the names after them would land one code too low.
      ++code;
    }
  }
}

FontDecoder build(QPDFObjectHandle font, const std::optional<std::string>& to_unicode_override) {
  FontDecoder d;
  if (!font.isDictionary()) return d;
  QPDFObjectHandle subtype = font.getKey("/Subtype");
  // Only a direct /Type0 name makes the font composite; with an indirect one it is read as a
  // simple font.
  const bool composite = !subtype.isIndirect() && subtype.isName() && subtype.getName() == "/Type0";
  d.two_byte_codes = composite;
  // Widths are in thousandths of the font size; these apply to codes without a width unless /DW or
  // /MissingWidth replaces them.
  d.default_width = composite ? 1000 : 500;

  if (!composite) {
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    BaseEncoding base = builtin_encoding(font);
    if (encoding.isName()) {
      base = encoding_by_name(encoding, base);
    } else if (encoding.isDictionary()) {
      QPDFObjectHandle base_name = encoding.getKey("/BaseEncoding");
      if (!base_name.isIndirect()) base = encoding_by_name(base_name, base);
    }
    // Base mappings are not marked explicit, so build_reverse_table prefers codes from Differences
    // or ToUnicode for the same text.
    for (int b = 0; b <= 255; ++b)
      if (auto c = base(static_cast<std::uint8_t>(b))) d.code_to_text[b] = utf8_of(*c);
    if (encoding.isDictionary()) read_differences(d, encoding.getKey("/Differences"));
  }

  std::optional<std::string> cmap = to_unicode_override;
  // The font's own /ToUnicode is read only when the caller gave no CMap.
  if (!cmap) {
    QPDFObjectHandle to_unicode = font.getKey("/ToUnicode");
    if (to_unicode.isStream()) cmap = stream_bytes(to_unicode, kMaxCMapStreamBytes);
  }
  if (cmap) merge_to_unicode(d, parse_to_unicode_cmap(*cmap));

  // With no text for any code, the caller gets default widths and no tables. The code size is kept
  // so that split_font_codes still cuts strings correctly.
  if (d.code_to_text.empty()) {
    FontDecoder empty;
    empty.two_byte_codes = composite;
    return empty;
  }
  if (composite) read_composite_widths(d, font);
  else read_simple_widths(d, font);
  build_reverse_table(d);
  return d;
}

}  // namespace

void merge_to_unicode(FontDecoder& d, const ToUnicodeMap& map) {
  for (const auto& [code, text] : map) {
    // A skipped pair leaves whatever text the code already had.
    if (text.empty() || text.find('\0') != std::string::npos ||
        text.find("\xEF\xBF\xBD") != std::string::npos)
      continue;
    d.code_to_text[code] = text;
    d.explicit_codes.insert(code);
  }
}

// emplace keeps the first code stored for a text, so explicit codes go in first and the rest only
// fill gaps. If the base maps 65 to "A" and Differences maps 200 to "A", then "A" leads to 200.
// Within a pass the lowest code wins, as the map is in code order.
void build_reverse_table(FontDecoder& d) {
  d.text_to_code.clear();
  auto kept = [&](std::uint32_t code) { return !d.embedded_font || d.widths.count(code) > 0; };
  for (const auto& [code, text] : d.code_to_text)
    if (kept(code) && d.explicit_codes.count(code) > 0) d.text_to_code.emplace(text, code);
  for (const auto& [code, text] : d.code_to_text)
    if (kept(code)) d.text_to_code.emplace(text, code);
}

FontDecoder build_font_decoder(QPDF&, QPDFObjectHandle font) {
  try {
    return build(font, std::nullopt);
  } catch (const std::exception&) {
    // A damaged object met on the way: the decoder of an unreadable font.
    return FontDecoder{};
  }
}

FontDecoder build_font_decoder_from_text(std::string_view font_dictionary, std::string_view to_unicode) {
  try {
    // Text that doesn't parse throws and ends in the default decoder below.
    QPDFObjectHandle font = QPDFObjectHandle::parse(std::string(font_dictionary));
    return build(font, to_unicode.empty() ? std::nullopt : std::optional<std::string>(to_unicode));
  } catch (const std::exception&) {
    return FontDecoder{};
  }
}

std::vector<std::uint32_t> split_font_codes(bool two_byte_codes, std::string_view bytes) {
  std::vector<std::uint32_t> codes;
  if (!two_byte_codes) {
    codes.reserve(bytes.size());
    // The unsigned type matters: a signed char would turn byte 0xE9 into 0xFFFFFFE9.
    for (unsigned char b : bytes) codes.push_back(b);
    return codes;
  }
  codes.reserve((bytes.size() + 1) / 2);
  std::size_t i = 0;
  // Bytes 01 41 05 give the codes 0x0141 and 0x05. Writing the bound as i + 1 keeps it right for
  // empty input, where size() - 1 would wrap.
  for (; i + 1 < bytes.size(); i += 2)
    codes.push_back((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]));
  if (i < bytes.size()) codes.push_back(static_cast<unsigned char>(bytes[i]));
  return codes;
}

std::pair<std::string, bool> decode_font_text(const FontDecoder& d, std::string_view bytes) {
  std::string text;
  bool complete = true;
  for (std::uint32_t code : split_font_codes(d.two_byte_codes, bytes)) {
    auto it = d.code_to_text.find(code);
    // An unmapped code adds nothing to the text and the rest is still decoded, so a false flag can
    // come with partial text.
    if (it == d.code_to_text.end()) complete = false;
    else text += it->second;
  }
  return {std::move(text), complete};
}

}  // namespace lumanto::pdf::text
