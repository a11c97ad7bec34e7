// ToUnicode CMaps: any bytes give a bounded map and never crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/text/cmap.h"
#include "pdf/text/font_decoder.h"

using namespace lumanto::pdf::text;

// Feeds one input to the CMap parser, then to the merge, the reverse table and the decoder in that
// order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ToUnicodeMap map = parse_to_unicode_cmap(bytes);
  // A map of exactly kMaxCMapEntries passes; one more aborts.
  if (map.size() > kMaxCMapEntries) std::abort();
  FontDecoder decoder;
  decoder.two_byte_codes = true;
  merge_to_unicode(decoder, map);
  build_reverse_table(decoder);
  (void)decode_font_text(decoder, bytes.substr(0, 64));
  return 0;
}
