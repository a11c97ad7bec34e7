/*
 * Constants for the product name, the identifier and the version, which is core's own constant.
 */
#pragma once
#include <string_view>

#include "core/version.h"

namespace lumanto::app {
inline constexpr std::string_view kProductName = "Lumanto";
inline constexpr std::string_view kAppVersion = core::kAppVersion;
inline constexpr std::string_view kAppIdentifier = "com.lumanto.desktop";
}  // namespace lumanto::app
