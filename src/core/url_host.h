#pragma once
// The host part of a web address: domains (UTS #46 through ICU), IPv4 in
// decimal, octal and hex parts, IPv6, and the opaque hosts of other schemes.
#include <optional>
#include <string>
#include <string_view>

namespace lumanto::core::url_detail {

// The host as it is serialised, or nothing when `input` is no valid host.
// `input` is the raw text between the authority's "@" and its port or path.
std::optional<std::string> parse_host(std::string_view input, bool not_special);

}  // namespace lumanto::core::url_detail
