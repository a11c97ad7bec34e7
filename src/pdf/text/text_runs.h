#pragma once
// The shown text of one page as positioned runs, one for each text-showing
// operation that shows non-blank text.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/text/interpreter.h"

namespace lumanto::pdf::text {

struct TextRun {
  std::string text;
  std::string font_name;
  std::size_t stream_index = 0;
  std::size_t op_index = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float font_size = 0;
  std::array<float, 3> color_rgb{0, 0, 0};
  bool visible = true;
  bool rewritable = false;
};

struct PageTextRuns {
  std::vector<TextRun> runs;
  std::size_t visible_char_count = 0;
};

// Decoders of fonts that are indirect objects, shared across the pages of
// one document; direct font dictionaries are decoded anew each time.
class FontCache {
 public:
  std::shared_ptr<const FontDecoder> get(QPDF& doc, QPDFObjectHandle font);

 private:
  std::map<QPDFObjGen, std::shared_ptr<const FontDecoder>> by_id_;
};

// The font table of a resources dictionary (its Font entry); empty when it
// can't be read.
FontTable fonts_of_resources(QPDF& doc, QPDFObjectHandle resources, FontCache* cache = nullptr);

// The page's content streams in Contents order: one stream, or the members of
// an array; members that are references keep their place even when their
// target is missing, direct members that are not streams are left out.
std::vector<QPDFObjectHandle> page_content_streams(QPDFObjectHandle page);

// Runs every content stream of the page through the interpreter, in order;
// a stream that can't be read or parsed is passed over.
void run_page_content(TextInterpreter& interpreter, QPDFObjectHandle page);

// The object's decoded content (the stored bytes when decoding fails); none
// when it is missing or not a stream.
std::optional<std::string> content_stream_bytes(QPDF& doc, QPDFObjGen id);

// Reads the document only and never fails. With a cache, decoders of fonts
// shared between pages are built once.
PageTextRuns extract_text_runs(QPDF& doc, QPDFObjGen page, FontCache* cache = nullptr);

// The run of one shown string (the geometry rules of text runs).
TextRun run_of(const ShownText& shown);

}  // namespace lumanto::pdf::text
