#pragma once
// Which addresses count as the public network. A page on a public address must
// never lead the program to the user's own machine or network.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/http_client.h"

namespace lumanto::webtools {

// False for loopback, private, link-local, unique-local, CGNAT, unspecified,
// multicast, broadcast and reserved ranges (IPv4-mapped and other embedded
// IPv4 forms by their IPv4 address). Loopback on one of `public_loopback_ports`
// counts as public: the tests stand for the public network that way.
bool is_public_address(const core::http::IpAddress& address, std::uint16_t port,
                       const std::vector<std::uint16_t>& public_loopback_ports);

// "8080, 9090" -> {8080, 9090}; entries that are no port are skipped.
std::vector<std::uint16_t> parse_port_list(std::string_view text);

}  // namespace lumanto::webtools
