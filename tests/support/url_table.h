#pragma once
// The web-platform-tests URL table of tests/fixtures/url, read as a browser
// holds it: its lone UTF-16 surrogates (\uD800) become U+FFFD before parsing,
// which the JSON reader would refuse as they stand.
#include <filesystem>

#include "core/json.h"

namespace lumanto::testkit {

Json load_url_table(const std::filesystem::path& file);

}  // namespace lumanto::testkit
