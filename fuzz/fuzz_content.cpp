// Content streams: parsing, writing back and interpreting never crash, and
// what the writer produces parses again to the same operations.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/text/content.h"
#include "pdf/text/font_decoder.h"
#include "pdf/text/interpreter.h"

using namespace lumanto::pdf::text;

namespace {

// Builds both fonts on the first call and keeps them, so the pointer given to set_fonts() stays
// valid for each input. F1 has one-byte codes with widths 250, 300 and 400 for codes 32 to 34; F2
// is composite, where /W gives CID 1 width 500, CID 2 width 600 and CIDs 10 to 20 width 250.
const FontTable& fonts() {
  static const FontTable table = [] {
    FontTable t;
    t.emplace("F1", std::make_shared<const FontDecoder>(build_font_decoder_from_text(
                        "<< /Subtype /Type1 /FirstChar 32 /Widths [250 300 400] "
                        "/Encoding << /Differences [65 /Aacute /uni00E9] >> >>")));
    t.emplace("F2", std::make_shared<const FontDecoder>(build_font_decoder_from_text(
                        "<< /Subtype /Type0 /DescendantFonts [<< /W [1 [500 600] 10 20 250] >>] >>",
                        "beginbfrange <0000> <00FF> <0041> endbfrange")));
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto ops = parse_content(bytes);
  if (!ops) return 0;

  const std::string written = write_content(*ops);
  auto again = parse_content(written);
  // Compares the two written forms, not the input, whose spacing may differ.
  if (!again || write_content(*again) != written) std::abort();

  std::size_t runs = 0;
  TextInterpreter::Hooks hooks;
  hooks.collect_pieces = true;
  hooks.on_text = [&](const ShownText& shown) {
    runs += shown.text.size() + shown.pieces.size();
  };
  // Saves and restores in a pair, so the hook leaves the state depth unchanged.
  hooks.on_xobject = [](TextInterpreter& in, std::string_view) {
    in.save_state();
    in.restore_state();
  };
  TextInterpreter interpreter(std::move(hooks));
  interpreter.set_fonts(&fonts());
  interpreter.run(*ops, 0);
  (void)has_inline_image_ops(*ops);
  return 0;
}
