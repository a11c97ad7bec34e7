// Font decoding: a font dictionary (the input up to its first NUL byte) with
// a ToUnicode CMap (the rest) decodes and measures any string.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/text/content.h"
#include "pdf/text/font_decoder.h"
#include "pdf/text/interpreter.h"

using namespace lumanto::pdf::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string_view dict = bytes.substr(0, nul);
  const std::string_view cmap = nul == std::string_view::npos ? std::string_view{} : bytes.substr(nul + 1);
  auto decoder = std::make_shared<const FontDecoder>(build_font_decoder_from_text(dict, cmap));
  (void)decode_font_text(*decoder, cmap.substr(0, 32));
  for (std::uint32_t code : split_font_codes(decoder->two_byte_codes, dict.substr(0, 32))) (void)decoder->width_of(code);

  FontTable fonts{{"F1", decoder}};
  TextInterpreter interpreter({});
  interpreter.set_fonts(&fonts);
  auto ops = parse_content("BT /F1 12 Tf 2 Tc 3 Tw 90 Tz [(AB) -250 <0041FF> 1e9 (\\040)] TJ (x y) ' 1 2 (z) \" ET");
  if (ops) interpreter.run(*ops, 0);
  return 0;
}
