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

// Work the text engine may spend: operations interpreted and stream bytes
// decoded, for one page and for one whole document. A hostile file of a few
// kilobytes can ask for billions of either; past a limit the page (or the
// document) is read no further.
inline constexpr std::size_t kMaxPageOperations = 1'000'000;
inline constexpr std::size_t kMaxPageDecodedBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxDocumentOperations = 20'000'000;
inline constexpr std::size_t kMaxDocumentDecodedBytes = std::size_t{256} << 20;

struct WorkBudget {
  std::size_t operations = kMaxPageOperations;
  std::size_t decoded_bytes = kMaxPageDecodedBytes;
  bool exhausted = false;
  // Content bytes run through the parser so far (each pass counts): not a
  // limit, a record of the work done.
  std::size_t parsed_bytes = 0;

  static WorkBudget document() { return {kMaxDocumentOperations, kMaxDocumentDecodedBytes, false}; }
  // A page's share: its own limits, within what the document has left.
  static WorkBudget page_within(const WorkBudget& document);
  // Charges what a page used back to the document.
  void charge(const WorkBudget& page_start, const WorkBudget& page_end);

  bool take_operation() {
    if (operations == 0) exhausted = true;
    if (exhausted) return false;
    --operations;
    return true;
  }
  bool take_bytes(std::size_t n) {
    if (n > decoded_bytes) exhausted = true;
    if (exhausted) return false;
    decoded_bytes -= n;
    return true;
  }
};

// A stream's decoded bytes charged to the budget; none when it can't be read
// or would exceed what is left (which also ends the budget, so that a file of
// many bombs pays for one).
std::optional<std::string> budgeted_stream_bytes(QPDFObjectHandle stream, WorkBudget& budget);

// Runs content bytes through the interpreter as the parser streams them: a
// first pass checks the structure (a malformed stream is passed over whole)
// and looks for inline images, the second interprets, one operation charged
// each. Holds only one operation at a time.
void run_content_bytes(TextInterpreter& interpreter, std::string_view bytes, std::size_t stream_index,
                       WorkBudget& budget);

// Content parsed once to be run many times, as a form drawn again and again
// is: the operations as the streaming parser hands them over.
struct ParsedContent {
  StoredOperations ops;
  bool inline_images = false;
};
// Parses content bytes for reuse. None when the structure is malformed (the
// content is then passed over whole, as run_content_bytes does) or when the
// stored operations would hold more than `memory_cap` bytes (`too_large`
// says so).
std::optional<ParsedContent> parse_content_once(std::string_view bytes, std::size_t memory_cap, WorkBudget& budget,
                                                bool* too_large = nullptr);
// Runs parsed content as run_content_bytes runs its bytes, one operation
// charged each.
void run_parsed_content(TextInterpreter& interpreter, const ParsedContent& content, std::size_t stream_index,
                        WorkBudget& budget);

// Runs every content stream of the page through the interpreter, in order;
// a stream that can't be read or parsed is passed over. Without a budget the
// page gets a page budget of its own.
void run_page_content(TextInterpreter& interpreter, QPDFObjectHandle page, WorkBudget* budget = nullptr);

// The object's decoded content (the stored bytes when decoding fails); none
// when it is missing or not a stream.
std::optional<std::string> content_stream_bytes(QPDF& doc, QPDFObjGen id);

// Reads the document only and never fails. With a cache, decoders of fonts
// shared between pages are built once.
// With a document budget, the page's work is charged to it.
PageTextRuns extract_text_runs(QPDF& doc, QPDFObjGen page, FontCache* cache = nullptr,
                               WorkBudget* document = nullptr);

// The run of one shown string (the geometry rules of text runs).
TextRun run_of(const ShownText& shown);

}  // namespace lumanto::pdf::text
