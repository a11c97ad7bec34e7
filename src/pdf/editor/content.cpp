// A page's content streams as the editor numbers and changes them.
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_Function.hh>

#include <set>
#include <stdexcept>

#include "pdf/editor/content.h"
#include "pdf/text/pdf_access.h"
#include "pdf/text/text.h"

namespace lumanto::pdf::editor {

namespace {

// A stream of nothing but "q" operators, as an overlay puts ahead of a page's
// content to keep the page's state from reaching what it draws.
bool only_saves(QPDFObjectHandle stream) {
  if (!stream.isStream()) return false;
  auto bytes = text::stream_bytes(stream, 4096);
  if (!bytes) return false;
  bool any = false;
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    char c = (*bytes)[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0') continue;
    bool separated = i + 1 == bytes->size() || std::string_view(" \n\r\t\f", 6).find((*bytes)[i + 1]) != std::string_view::npos;
    if (c != 'q' || !separated) return false;
    any = true;
  }
  return any;
}

}  // namespace

std::size_t leading_save_streams(const std::vector<QPDFObjectHandle>& streams) {
  std::size_t n = 0;
  try {
    // Never all of them: a page drawn by nothing but saves keeps its last.
    while (n + 1 < streams.size() && only_saves(streams[n])) ++n;
  } catch (const std::exception&) {
  }
  return n;
}

void own_page_contents(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (!contents.isArray()) return;
  // A copy of the array, so that a page sharing the array keeps its own.
  page.replaceKey("/Contents", QPDFObjectHandle::newArray(contents.getArrayAsVector()));
}

void replace_page_stream(QPDF& doc, QPDFObjectHandle page, std::size_t stream_index, const std::string& data) {
  QPDFObjectHandle fresh = doc.newStream(data);
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (!contents.isArray()) {
    page.replaceKey("/Contents", fresh);
    return;
  }
  std::vector<QPDFObjectHandle> items = contents.getArrayAsVector();
  std::size_t k = 0;
  for (auto& item : items) {
    if (!item.isIndirect() && !item.isStream()) continue;
    if (k++ == stream_index) {
      item = fresh;
      break;
    }
  }
  page.replaceKey("/Contents", QPDFObjectHandle::newArray(items));
}

bool page_content_decodes(QPDFObjectHandle page) {
  try {
    for (QPDFObjectHandle stream : text::page_content_streams(page)) {
      if (!stream.isStream()) return false;
      Pl_Discard discard;
      if (!stream.pipeStreamData(&discard, 0, qpdf_dl_generalized, false, false)) return false;
      auto bytes = text::stream_bytes(stream);
      if (!bytes || !text::parse_content_each(*bytes, [](text::ContentOperation&) { return true; })) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void settle_damaged_streams(PdfDocument& document, std::size_t cap) {
  QPDF& doc = document.qpdf();
  // Content streams must decode to be read at all; an image may keep a
  // filter the library doesn't know.
  std::set<QPDFObjGen> contents;
  for (const PdfPage& page : list_pdf_pages(document)) {
    try {
      for (QPDFObjectHandle stream : text::page_content_streams(page.object))
        if (stream.isIndirect()) contents.insert(stream.getObjGen());
    } catch (const std::exception&) {
    }
  }
  for (QPDFObjectHandle stream : doc.getAllObjects()) {
    try {
      if (!stream.isStream()) continue;
      const std::size_t warned = doc.numWarnings();
      Pl_Discard discard;
      bool ok = false, filtered = false;
      try {
        ok = stream.pipeStreamData(&discard, &filtered, 0, qpdf_dl_all, false, false);
      } catch (const std::exception&) {
        ok = false;
      }
      const bool unreadable_content = !filtered && !stream.getDict().getKey("/Filter").isNull() &&
                                      contents.contains(stream.getObjGen());
      if (ok && doc.numWarnings() == warned && !unreadable_content) continue;
      std::string prefix;
      bool over = false;
      Pl_Function sink("lumanto stream prefix", nullptr, [&](unsigned char const* data, size_t len) {
        if (prefix.size() + len > cap) {
          over = true;
          throw std::length_error("decoded stream over its cap");
        }
        prefix.append(reinterpret_cast<const char*>(data), len);
      });
      try {
        stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_all, true, false);
      } catch (const std::exception&) {
      }
      if (over || unreadable_content) prefix.clear();
      stream.replaceStreamData(prefix, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    } catch (const std::exception&) {
      // A stream the library can't change is written as it was read.
    }
  }
}

}  // namespace lumanto::pdf::editor
