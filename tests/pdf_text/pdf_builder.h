#pragma once
// Small PDFs built in memory for the tests: pages with given content
// streams and font dictionaries written as PDF text.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumanto::pdf::text::testing {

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

}  // namespace lumanto::pdf::text::testing
