/*
 * Turns a list of runs into the bytes of a DOCX file, which is a ZIP archive of XML parts.
 * document_xml writes each run as a paragraph of its own, its text filtered to what XML can hold
 * and then escaped; package_bytes puts that body beside five fixed parts and has libzip build the
 * archive in memory. Content types, relationships and entry names refer to one another, so a part
 * added or renamed has to change in each of them.
 */
#include "curriculum/docx/docx_writer.h"

#include <zip.h>

#include <memory>
#include <string_view>
#include <utility>

#include "core/text.h"

namespace lumanto::curriculum::docx {

namespace {

// Overrides go by part name, with a leading slash the archive entries don't have. Without its
// Override, styles.xml would fall back on its extension and count as plain XML.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
    R"(</Types>)";

constexpr std::string_view kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

// Targets are relative to the word folder, so "styles.xml" means word/styles.xml.
constexpr std::string_view kDocumentRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)"
    R"(</Relationships>)";

// Font sizes are half-points (22 is 11 pt), w:after is twentieths of a point (120 is 6 pt) and an
// auto w:line counts 240ths of a line (264 is 1.1 lines). A run with size 0 takes the 22.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr>)"
    R"(<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/>)"
    R"(<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="es-ES"/>)"
    R"(</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="264" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(</w:styles>)";

// Mode 15 keeps Word from opening the file in compatibility mode.
constexpr std::string_view kSettings =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:defaultTabStop w:val="708"/><w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat>)"
    R"(</w:settings>)";

// XML 1.0 can't hold the refused characters even as escapes, and one of them would make the part
// unreadable. The carriage return passes here and is dropped by append_text.
bool allowed_in_xml(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF;
}


// The run's text as w:t pieces with a w:br at every line feed; carriage
// returns and what XML can't hold are left out.
void append_text(std::string& out, std::string_view text) {
  std::string kept;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = core::next_code_point_lossy(text, i);
    if (c != '\r' && allowed_in_xml(c)) core::append_utf8(kept, c);
  }
  out += R"(<w:t xml:space="preserve">)";
  std::string_view rest = kept;
  // With "a", a line feed and "b", the loop runs once: "a" is written, its w:t closed, a break
  // added and a new w:t opened for "b", which is written after the loop.
  for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(nl + 1)) {
    out += core::xml_escape(rest.substr(0, nl), core::XmlQuotes::Keep);
    out += R"(</w:t><w:br/><w:t xml:space="preserve">)";
  }
  out += core::xml_escape(rest, core::XmlQuotes::Keep);
  out += "</w:t>";
}

void append_run(std::string& out, const Run& run) {
  out += "<w:p><w:r>";
  bool props = run.bold || run.italic || !run.color.empty() || run.size > 0;
  if (props) {
    out += "<w:rPr>";
    // The schema fixes this order: bold, italic, colour, size. The Cs twins apply the same to
    // complex scripts such as Arabic.
    if (run.bold) out += "<w:b/><w:bCs/>";
    if (run.italic) out += "<w:i/><w:iCs/>";
    if (!run.color.empty()) out += R"(<w:color w:val=")" + run.color + R"("/>)";
    if (run.size > 0) {
      std::string size = std::to_string(run.size);
      out += R"(<w:sz w:val=")" + size + R"("/><w:szCs w:val=")" + size + R"("/>)";
    }
    out += "</w:rPr>";
  }
  append_text(out, run.text);
  out += "</w:r></w:p>";
}

struct ZipError {
  zip_error_t error;
  ZipError() { zip_error_init(&error); }
  ~ZipError() { zip_error_fini(&error); }
  std::string text() { return zip_error_strerror(&error); }
};

}  // namespace

// w:sectPr has to be the last child of w:body, after the paragraphs. Its lengths are twentieths of
// a point: 1134 is 56.7 pt, or 2 cm.
std::string document_xml(const Document& doc) {
  std::string out =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n"
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
  for (const Run& run : doc.paragraphs) append_run(out, run);
  // A4 portrait with 2 cm margins.
  out += R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
         R"(<w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134" w:header="709" w:footer="709" w:gutter="0"/>)"
         R"(</w:sectPr></w:body></w:document>)";
  return out;
}

core::Result<std::string> package_bytes(const Document& doc) {
  // Has to stay alive until zip_close: the parts are handed over without a copy, and libzip reads
  // them when it writes the archive.
  const std::string body = document_xml(doc);
  const std::pair<const char*, std::string_view> parts[] = {
      {"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kRootRels},
      {"word/document.xml", body},             {"word/_rels/document.xml.rels", kDocumentRels},
      {"word/styles.xml", kStyles},            {"word/settings.xml", kSettings},
  };
  ZipError err;
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err.error);
  if (!buffer) return core::fail(core::AppError::msg(err.text()));
  // The archive is written into the buffer source, which outlives it.
  zip_source_keep(buffer);
  // Drops the extra reference on leaving; the archive's own goes with zip_close or zip_discard.
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(buffer, zip_source_free);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &err.error);
  if (!archive) {
    // A failed open does not take over its reference, so that one is freed here and the kept one
    // by the guard.
    zip_source_free(buffer);
    return core::fail(core::AppError::msg(err.text()));
  }
  for (const auto& [name, data] : parts) {
    zip_source_t* part = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!part || zip_file_add(archive, name, part, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      // The archive owns a part only once zip_file_add succeeds; until then it has to be freed
      // here.
      if (part) zip_source_free(part);
      // Copied before zip_discard frees the archive and its message.
      std::string why = zip_strerror(archive);
      zip_discard(archive);
      return core::fail(core::AppError::msg(why));
    }
  }
  if (zip_close(archive) < 0) {
    std::string why = zip_strerror(archive);
    // A failed close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    return core::fail(core::AppError::msg(why));
  }
  zip_stat_t st;
  zip_stat_init(&st);
  // The size is known only after the close, which is what fills the buffer.
  if (zip_source_stat(buffer, &st) < 0 || zip_source_open(buffer) < 0)
    return core::fail(core::AppError::msg(zip_error_strerror(zip_source_error(buffer))));
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t n = zip_source_read(buffer, bytes.data(), st.size);
  zip_source_close(buffer);
  // A short read counts as failure too, since a cut archive could not be opened.
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
    return core::fail(core::AppError::msg(zip_error_strerror(zip_source_error(buffer))));
  return bytes;
}

}  // namespace lumanto::curriculum::docx
