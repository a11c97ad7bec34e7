#pragma once
// SHA-256 of a downloaded package and the check against the manifest's digest.
#include <filesystem>
#include <string>
#include <string_view>

#include "components/models.h"

namespace lumanto::components {

CResult<std::string> sha256_file_hex(const std::filesystem::path& file);
CResult<void> verify_component_sha256(const std::filesystem::path& file, std::string_view expected);
// The same check for a digest already taken (as the download was written).
CResult<void> verify_component_digest(std::string_view digest, std::string_view expected);

}  // namespace lumanto::components
