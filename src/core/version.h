#pragma once
#include <string_view>

namespace lumanto::core {
// The running program's version: what it reports, what updates compare with
// and what feedback carries. Kept equal to the project's version in CMake.
inline constexpr std::string_view kAppVersion = "1.0.0";
}  // namespace lumanto::core
