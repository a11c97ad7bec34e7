#pragma once
#include <string_view>

namespace lumanto::app {
inline constexpr std::string_view kProductName = "Lumanto";
inline constexpr std::string_view kAppVersion = "1.0.0";
inline constexpr std::string_view kAppIdentifier = "com.lumanto.desktop";
}  // namespace lumanto::app
