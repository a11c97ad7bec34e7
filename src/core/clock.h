#pragma once
// Wall-clock time as records and rows store it: whole seconds since the Unix
// epoch.
#include <chrono>
#include <cstdint>

namespace lumanto::core {

inline std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace lumanto::core
