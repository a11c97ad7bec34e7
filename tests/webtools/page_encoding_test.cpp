// Labels, the <meta> prescan and the order in which a page's encoding is chosen.
#include "webtools/page_encoding.h"

#include <gtest/gtest.h>

namespace lumanto::webtools {
namespace {

// Labels are trimmed and matched without regard to case, and an unknown one gives an empty name
// rather than a default. The prescan works on raw bytes, before any decoding.
TEST(PageEncoding, LabelsAndThePrescan) {
  struct Label {
    std::string_view label, encoding;
  };
  const Label labels[] = {
      {" Latin1 ", "windows-1252"}, {"ISO-8859-1", "windows-1252"}, {"us-ascii", "windows-1252"},
      {"x-sjis", "Shift_JIS"},      {"utf8", "UTF-8"},              {"gb2312", "GBK"},
      {"utf-16", "UTF-16LE"},       {"iso-2022-kr", "replacement"}, {"latin-1", ""},
      {"", ""},
  };
  for (const Label& l : labels) EXPECT_EQ(encoding_for_label(l.label), l.encoding) << l.label;

  struct Page {
    std::string_view bytes, encoding;
  };
  // A declaration that can be read as ASCII cannot sit in a UTF-16 page, so utf-16le becomes
  // UTF-8. Comments and quoted attribute values are skipped, and an unknown label lets the search
  // go on to the next meta.
  const Page pages[] = {
      {"<meta charset=\"KOI8-R\">", "KOI8-R"},
      {"<META CHARSET=euc-jp>", "EUC-JP"},
      {"<meta/charset='windows-1251'>", "windows-1251"},
      {"<meta http-equiv=content-type content=\"text/html;charset=iso-8859-2\">", "ISO-8859-2"},
      // A content without the pragma declares nothing.
      {"<meta content=\"text/html;charset=iso-8859-2\">", ""},
      {"<meta charset=utf-16le>", "UTF-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      {"<!-- <meta charset=koi8-r> --><meta charset=big5>", "Big5"},
      {"<p title='<meta charset=koi8-r>'><meta charset=gbk>", "GBK"},
      {"<meta charset=nonsense><meta charset=koi8-u>", "KOI8-U"},
      {"<metax charset=koi8-r>", ""},
  };
  for (const Page& p : pages) EXPECT_EQ(prescan_meta_encoding(p.bytes), p.encoding) << p.bytes;
}

// Each row has a source that must win over, or stand in for, the ones after it. With neither BOM,
// header nor meta, a lone E9 byte is invalid UTF-8 and turns into U+FFFD.
TEST(PageEncoding, TheBomThenTheHeaderThenTheMetaThenUtf8) {
  struct Case {
    std::string_view bytes;
    std::optional<std::string_view> content_type;
    std::string_view text;
  };
  // The UTF-16 row gives its length of 6 because it contains zero bytes, where a plain literal
  // would end. In x-user-defined the bytes from 80 up map to U+F780 onwards: F7 is 77 hex past 80,
  // hence U+F7F7.
  const Case cases[] = {
      {"\xEF\xBB\xBF" "caf\xC3\xA9", "text/html; charset=iso-8859-1", "café"},
      {std::string_view("\xFE\xFF\0c\0\xE9", 6), std::nullopt, "cé"},
      {"caf\xE9", "text/html;charset=\"ISO-8859-1\"", "café"},
      {"caf\xE9", "text/html; q=1; Charset = latin1", "café"},
      {"<meta charset=latin1>caf\xE9", "text/html", "<meta charset=latin1>café"},
      {"caf\xE9", std::nullopt, "caf\uFFFD"},
      {"\x41\xF7\x80", "text/html; charset=x-user-defined", "A\uF7F7\uF780"},
      {"abc", "text/html; charset=iso-2022-kr", "\uFFFD"},
      {"\xA4\xA2", "text/html; charset=euc-jp", "あ"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_page(c.bytes, c.content_type), c.text) << c.bytes;
}

}  // namespace
}  // namespace lumanto::webtools
