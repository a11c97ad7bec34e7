/*
 * Encodes bytes through libsodium into a string sized up front.
 */
#include "core/base64.h"

#include <sodium.h>

namespace lumanto::core {

std::string base64_encode(std::string_view bytes) {
  // The length includes the NUL: 3 bytes give 4 characters, so out starts at 5.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace lumanto::core
