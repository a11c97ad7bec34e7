#pragma once
// The SEO analysis of one page: figures, nine weighted checks, a score out of
// 100 and a plain-text report. Keys come out in byte order.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webtools/extract.h"

namespace lumanto::webtools {

nlohmann::json analyze_seo(const HtmlDocument& doc, std::string_view address, std::uint16_t status);

// Appends one check {message, name, ok, weight}.
void push_seo_check(nlohmann::json& checks, std::string_view name, bool ok, std::string message, std::uint32_t weight);

}  // namespace lumanto::webtools
