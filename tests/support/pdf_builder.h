#pragma once
// The PDF builder of the tests: tiny PDFs written as text, documents built
// in memory with given content streams and font dictionaries, and readers for
// the results.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumanto::testpdf {

// Objects numbered from 1 in order; object 1 must be the catalogue.
std::string build_pdf(const std::vector<std::string>& objects);

// A flat document of `pages` pages of 612 x 792; page n shows the text "Page n".
std::string simple_pdf(int pages, int width = 612, int height = 792);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Opens a file with qpdf (the password, if any, given).
std::unique_ptr<QPDF> open_pdf(const std::filesystem::path& path, const char* password = nullptr);

// The decoded content of a page, its Contents streams joined.
std::string page_content(QPDFObjectHandle page);

// The testdata corpus copied into the fixtures.
std::filesystem::path corpus_dir();
std::vector<std::filesystem::path> corpus_files();

// Pages with given content streams and fonts, built with qpdf.
struct TestDoc {
  std::unique_ptr<QPDF> doc = std::make_unique<QPDF>();
  std::vector<QPDFObjGen> pages;

  TestDoc() { doc->emptyPDF(); }

  QPDFObjectHandle object(const std::string& text) {
    return doc->makeIndirectObject(QPDFObjectHandle::parse(text));
  }
  QPDFObjectHandle stream(const std::string& data, const std::string& dict_text = "") {
    QPDFObjectHandle s = doc->newStream(data);
    if (!dict_text.empty()) {
      QPDFObjectHandle extra = QPDFObjectHandle::parse(dict_text);
      for (const auto& key : extra.getKeys()) s.getDict().replaceKey(key, extra.getKey(key));
    }
    return s;
  }
  // A font dictionary from text; ToUnicode, when given, becomes a stream.
  QPDFObjectHandle font(const std::string& dict_text, const std::string& to_unicode = "") {
    QPDFObjectHandle f = QPDFObjectHandle::parse(dict_text);
    if (!to_unicode.empty()) f.replaceKey("/ToUnicode", stream(to_unicode));
    return doc->makeIndirectObject(f);
  }
  // A page with these content streams and fonts.
  QPDFObjGen add_page(const std::vector<std::string>& contents,
                      const std::map<std::string, QPDFObjectHandle>& fonts = {}) {
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    QPDFObjectHandle font_dict = QPDFObjectHandle::newDictionary();
    for (const auto& [name, f] : fonts) font_dict.replaceKey("/" + name, f);
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    res.replaceKey("/Font", font_dict);
    page.replaceKey("/Resources", res);
    std::vector<QPDFObjectHandle> streams;
    for (const auto& c : contents) streams.push_back(stream(c));
    if (streams.size() == 1) page.replaceKey("/Contents", streams[0]);
    else page.replaceKey("/Contents", QPDFObjectHandle::newArray(streams));
    QPDFObjectHandle ref = doc->makeIndirectObject(page);
    QPDFPageDocumentHelper(*doc).addPage(QPDFPageObjectHelper(ref), false);
    pages.push_back(ref.getObjGen());
    return ref.getObjGen();
  }
  QPDFObjectHandle page(std::size_t i) { return doc->getObject(pages.at(i)); }

  void save(const std::filesystem::path& path) {
    QPDFWriter w(*doc, path.c_str());
    w.setStaticID(true);
    w.write();
  }
  std::string bytes() {
    QPDFWriter w(*doc);
    w.setOutputMemory();
    w.write();
    auto buf = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  }
};

// A simple font without Widths or Encoding: every glyph 500 wide.
inline const char* kPlainFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Loads a PDF file into a fresh document.
inline std::unique_ptr<QPDF> load(const std::filesystem::path& path) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->processFile(path.c_str());
  return q;
}

}  // namespace lumanto::testpdf
