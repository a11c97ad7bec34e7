#pragma once
// An image from the public web brought to the screen by the host, never by
// the web view: fetched under the web tools' rule (every hop, redirects
// included, must be on the public network; https only), bounded in size, and
// kept only when its bytes are a JPEG, PNG, GIF, WebP or AVIF image.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "webtools/fetch.h"

namespace lumanto::webtools {

inline constexpr std::size_t kMaxPublicImageBytes = 2097152;

// The image type its first bytes show ("image/png", ...), or empty.
std::string_view sniff_image_type(std::string_view bytes);

// The image as a data: URL of the type its bytes show.
core::Result<std::string> fetch_public_image(const FetchSettings& settings, std::string_view address);

}  // namespace lumanto::webtools
