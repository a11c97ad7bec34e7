/*
 * Turns the raw bytes of a page into UTF-8. decode_page settles on one entry of a fixed encoding
 * table, trying its sources in turn until one names a known encoding, and convert then decodes the
 * bytes with ICU or with code of its own. Labels written in headers and tags go through
 * encoding_for_label, which gives the table's name for them; an empty name means "unknown"
 * throughout and lets the next source have its turn. The prescan is a small tag reader over the
 * start of the page, not an HTML parser.
 */
#include "webtools/page_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <vector>

#include "core/text.h"

namespace lumanto::webtools {

namespace {

// `name` is the identity of an encoding: the code below compares it exactly, so a change of
// spelling here must be made there too.
struct Encoding {
  std::string_view name;
  // ICU's converter for it; empty where the conversion is our own.
  const char* converter;
  std::vector<std::string_view> labels;
};

// The Encoding Standard's encodings and their labels.
const std::vector<Encoding>& encodings() {
  // Built once, on first use, and kept until the program ends. The names handed out as string
  // views and the entry pointers from find_encoding therefore stay valid.
  static const std::vector<Encoding> kEncodings = {
      {"UTF-8", "", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", "ibm-866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2", "ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
        "latin2"}},
      {"ISO-8859-3", "ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
        "latin3"}},
      {"ISO-8859-4", "ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
        "latin4"}},
      {"ISO-8859-5", "ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
        "iso_8859-5:1988"}},
      {"ISO-8859-6", "ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
        "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7", "ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
        "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8", "ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
        "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10", "ISO-8859-10",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15", "ISO-8859-15",
       {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      // Debian's ICU data has no ISO-8859-16: such a page is read as UTF-8.
      {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", "macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874", "windows-874",
       {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252", "windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
        "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
        "x-cp1252"}},
      {"windows-1253", "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254", "windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
        "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", "x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      // The standard decodes GBK with the gb18030 decoder.
      {"GBK", "gb18030",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
      {"gb18030", "gb18030", {"gb18030"}},
      {"Big5", "windows-950", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", "ISO_2022,locale=ja,version=0", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS", "windows-31j",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {"EUC-KR", "windows-949",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
        "ksc_5601", "windows-949"}},
      {"replacement", "",
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
      {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE", "UTF-16LE",
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", "", {"x-user-defined"}},
  };
  return kEncodings;
}

// The match is exact, unlike that of labels. An empty name finds nothing, which is how an unknown
// label becomes a null pointer in decode_page.
const Encoding* find_encoding(std::string_view name) {
  for (const Encoding& e : encodings())
    if (e.name == name) return &e;
  return nullptr;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

// The encoding of a <meta content="...; charset=..."> value, or empty.
std::string_view encoding_in_content(std::string_view content) {
  std::size_t i = 0;
  // Each round looks for the next "charset" from `i`. In "text/html; charset=utf-8" it is found at
  // 11, the "=" is at 18, and the value runs from 19 to the end.
  for (;;) {
    std::size_t at = std::string_view::npos;
    for (std::size_t k = i; k + 7 <= content.size(); ++k)
      if (core::iequals_ascii(content.substr(k, 7), "charset")) {
        at = k;
        break;
      }
    if (at == std::string_view::npos) return {};
    i = at + 7;
    while (i < content.size() && is_space(content[i])) ++i;
    if (i >= content.size()) return {};
    // The word without an "=" is no declaration; the search goes on after it.
    if (content[i] != '=') continue;
    ++i;
    while (i < content.size() && is_space(content[i])) ++i;
    if (i >= content.size()) return {};
    if (content[i] == '"' || content[i] == '\'') {
      const std::size_t close = content.find(content[i], i + 1);
      // A quote that is never closed makes the whole value void.
      if (close == std::string_view::npos) return {};
      return encoding_for_label(content.substr(i + 1, close - i - 1));
    }
    std::size_t end = i;
    while (end < content.size() && !is_space(content[end]) && content[end] != ';') ++end;
    // The result is a name from the table, not a piece of `content`, so it may outlive the
    // attribute it was read from.
    return encoding_for_label(content.substr(i, end - i));
  }
}

struct Attribute {
  std::string name, value;
};

// The standard's "get an attribute" of the prescan; nothing at a ">" or at
// the end of the bytes.
std::optional<Attribute> next_attribute(std::string_view b, std::size_t& pos) {
  // Names and values come back in lower case, so callers can compare them directly. `pos` moves
  // past what was read but stays on a closing ">", so a further call there ends at once. Running
  // out of bytes in the middle of an attribute gives nothing, even if a name had been read.
  const std::size_t n = b.size();
  while (pos < n && (is_space(b[pos]) || b[pos] == '/')) ++pos;
  if (pos >= n || b[pos] == '>') return std::nullopt;
  Attribute a;
  for (;; ++pos) {
    if (pos >= n) return std::nullopt;
    const char c = b[pos];
    // An "=" before any name character is taken as part of the name.
    if (c == '=' && !a.name.empty()) {
      ++pos;
      break;
    }
    if (is_space(c)) {
      while (pos < n && is_space(b[pos])) ++pos;
      if (pos >= n) return std::nullopt;
      // Another character after the spaces means an attribute without a value; `pos` is already at
      // the start of the next one.
      if (b[pos] != '=') return a;
      ++pos;
      break;
    }
    if (c == '/' || c == '>') return a;
    a.name.push_back(lower(c));
  }
  while (pos < n && is_space(b[pos])) ++pos;
  if (pos >= n) return std::nullopt;
  // Inside quotes, spaces and ">" belong to the value; it ends only at the same quote that opened
  // it.
  if (b[pos] == '"' || b[pos] == '\'') {
    const char quote = b[pos];
    for (++pos; pos < n; ++pos) {
      if (b[pos] == quote) {
        ++pos;
        return a;
      }
      a.value.push_back(lower(b[pos]));
    }
    return std::nullopt;
  }
  // As in "name=>": the value is empty and the tag ends here.
  if (b[pos] == '>') return a;
  for (; pos < n; ++pos) {
    if (is_space(b[pos]) || b[pos] == '>') return a;
    a.value.push_back(lower(b[pos]));
  }
  // The bytes ended inside an unquoted value, which may have been cut short, so it is not used.
  return std::nullopt;
}

// A <meta>'s attributes from `pos`: the encoding it declares, or empty.
std::string_view meta_encoding(std::string_view b, std::size_t& pos) {
  std::vector<std::string> seen;
  bool got_pragma = false;
  // Unset: no encoding was declared. True: it came from `content` and counts only along with
  // http-equiv="content-type". False: it came from a charset attribute and stands alone.
  std::optional<bool> need_pragma;
  std::string_view charset;
  while (auto a = next_attribute(b, pos)) {
    bool repeated = false;
    for (const auto& s : seen) repeated = repeated || s == a->name;
    // The first of several attributes with the same name counts; later ones are ignored.
    if (repeated) continue;
    seen.push_back(a->name);
    if (a->name == "http-equiv") {
      if (a->value == "content-type") got_pragma = true;
    } else if (a->name == "content") {
      // `content` fills in only while no encoding is known, and a charset attribute overwrites it,
      // so a charset with a known label decides in either order.
      if (charset.empty()) {
        if (auto found = encoding_in_content(a->value); !found.empty()) {
          charset = found;
          need_pragma = true;
        }
      }
    } else if (a->name == "charset") {
      charset = encoding_for_label(a->value);
      need_pragma = false;
    }
  }
  // Judged after all attributes are read, because http-equiv may stand after `content`.
  if (!need_pragma || (*need_pragma && !got_pragma) || charset.empty()) return {};
  // The tag was just read as single ASCII bytes, which a UTF-16 page would not allow, so the
  // declaration can't be true.
  if (charset == "UTF-16BE" || charset == "UTF-16LE") return "UTF-8";
  if (charset == "x-user-defined") return "windows-1252";
  return charset;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The charset parameter of a Content-Type, as written (quotes taken off).
std::string_view charset_parameter(std::string_view content_type) {
  // What stands before the first ";" is the media type, so the search for parameters starts there.
  // For text/html; Charset="ISO-8859-1" the result is ISO-8859-1, a view into the argument and
  // still to be looked up as a label.
  std::size_t i = content_type.find(';');
  while (i != std::string_view::npos) {
    std::size_t next = content_type.find(';', i + 1);
    std::string_view param = core::trim_ascii(content_type.substr(i + 1, next == std::string_view::npos ? next : next - i - 1));
    // Advanced before the test below, so that `continue` goes on to the next parameter, or ends
    // the loop after the last.
    i = next;
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !core::iequals_ascii(core::trim_ascii(param.substr(0, eq)), "charset")) continue;
    std::string_view value = core::trim_ascii(param.substr(eq + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

std::string convert(const Encoding& encoding, std::string_view bytes) {
  if (encoding.name == "UTF-8") return core::to_utf8_lossy(bytes);
  // Content under these labels is not decoded at all: a page of any length becomes a single
  // U+FFFD, and an empty one stays empty.
  if (encoding.name == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  if (encoding.name == "x-user-defined") {
    // Bytes from 0x80 are U+F780 onwards.
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        out.push_back(c);
        continue;
      }
      // Byte 0x80 gives U+F780, written as the three bytes EF 9E 80. The results lie between
      // U+F780 and U+F7FF, so three bytes are always right.
      const unsigned cp = 0xF700u + b;
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  // The converter is closed on every way out of the function, the early returns included.
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(encoding.converter, &status), &ucnv_close);
  // ICU's data may lack a converter; the page is then read as UTF-8 rather than lost.
  if (U_FAILURE(status) || !converter) return core::to_utf8_lossy(bytes);
  // ICU takes the length as a signed 32-bit number, so the input must be shorter than 2^31 bytes.
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
  if (U_FAILURE(status)) return core::to_utf8_lossy(bytes);
  std::string out;
  // Unpaired surrogates become U+FFFD here.
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string_view encoding_for_label(std::string_view label) {
  label = core::trim_ascii(label);
  // The table's labels are all shorter than 32 bytes, so the limit spares the search for overlong
  // text without losing a match.
  if (label.empty() || label.size() > 32) return {};
  for (const Encoding& e : encodings())
    for (std::string_view l : e.labels)
      if (core::iequals_ascii(l, label)) return e.name;
  return {};
}

std::string_view prescan_meta_encoding(std::string_view bytes) {
  // A tag cut off by this limit is treated like one cut off by the end of the page.
  const std::string_view b = bytes.substr(0, 1024);
  const std::size_t n = b.size();
  std::size_t pos = 0;
  while (pos < n) {
    if (b.substr(pos, 4) == "<!--") {
      // Searching from pos + 2 lets the opening dashes serve as the closing ones too, so "<!-->"
      // is a whole comment. An unclosed comment hides all that follows.
      const std::size_t end = b.find("-->", pos + 2);
      if (end == std::string_view::npos) return {};
      pos = end + 3;
      continue;
    }
    // The character after the name must be checked, or "<metadata" would pass for a <meta>.
    if (pos + 6 <= n && core::iequals_ascii(b.substr(pos, 5), "<meta") && (is_space(b[pos + 5]) || b[pos + 5] == '/')) {
      pos += 6;
      // The first <meta> with a usable encoding wins. After any other, `pos` is on its ">" or at
      // the end, and the scan goes on from there.
      if (auto found = meta_encoding(b, pos); !found.empty()) return found;
      continue;
    }
    const bool closing = pos + 1 < n && b[pos + 1] == '/';
    const std::size_t letter = pos + (closing ? 2 : 1);
    if (b[pos] == '<' && letter < n && is_letter(b[letter])) {
      pos = letter;
      while (pos < n && !is_space(b[pos]) && b[pos] != '>') ++pos;
      // Attributes of other tags are read only to get past them: a "<meta" or a ">" inside a
      // quoted value must not be taken for markup.
      while (next_attribute(b, pos)) {
      }
      ++pos;
      continue;
    }
    // A doctype, a processing instruction or a malformed closing tag is passed over up to the next
    // ">".
    if (b[pos] == '<' && pos + 1 < n && (b[pos + 1] == '!' || b[pos + 1] == '/' || b[pos + 1] == '?')) {
      const std::size_t end = b.find('>', pos + 1);
      if (end == std::string_view::npos) return {};
      pos = end + 1;
      continue;
    }
    ++pos;
  }
  return {};
}

std::string decode_page(std::string_view bytes, std::optional<std::string_view> content_type) {
  const Encoding* encoding = nullptr;
  // A byte order mark overrules the server and the page's own tags. It is removed here so that it
  // doesn't end up in the text.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    encoding = find_encoding("UTF-8");
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFE\xFF")) {
    encoding = find_encoding("UTF-16BE");
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFF\xFE")) {
    encoding = find_encoding("UTF-16LE");
    bytes.remove_prefix(2);
  }
  // A missing charset or an unknown label leaves the pointer null, and the prescan is tried next.
  if (encoding == nullptr && content_type) encoding = find_encoding(encoding_for_label(charset_parameter(*content_type)));
  if (encoding == nullptr) encoding = find_encoding(prescan_meta_encoding(bytes));
  // This name is in the table, so the pointer used below is not null.
  if (encoding == nullptr) encoding = find_encoding("UTF-8");
  return convert(*encoding, bytes);
}

}  // namespace lumanto::webtools
