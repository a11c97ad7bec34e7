#pragma once
// A fetched page's bytes read as a browser reads them: a byte order mark
// first, then the charset of the HTTP Content-Type, then a <meta> found by
// the prescan of the page's first 1024 bytes, else UTF-8. Encodings are the
// Encoding Standard's, known by its labels, and converted with ICU.
#include <optional>
#include <string>
#include <string_view>

namespace lumanto::webtools {

// The encoding's name for a label ("latin1" → "windows-1252"), or empty for
// a label the standard doesn't know. ASCII case and surrounding spaces aside.
std::string_view encoding_for_label(std::string_view label);

// The encoding that the page's <meta> declares within its first 1024 bytes
// (UTF-16 read as UTF-8, x-user-defined as windows-1252), or empty.
std::string_view prescan_meta_encoding(std::string_view bytes);

// The page as UTF-8; bytes that don't decode become U+FFFD.
std::string decode_page(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace lumanto::webtools
