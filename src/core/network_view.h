#pragma once
// What the subsystems read of the program's picture of the network: its
// state by name and whether the internet answered.
#include <string>

namespace lumanto::core {

struct NetworkView {
  std::string state;  // "unknown", "checking", "online", "offline", ...
  bool internet_ok = false;
};

// No internet, and the picture says offline or doesn't know yet.
inline bool no_internet(const NetworkView& network) {
  return !network.internet_ok && (network.state == "unknown" || network.state == "offline");
}

}  // namespace lumanto::core
