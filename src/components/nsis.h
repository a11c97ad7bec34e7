#pragma once
// Installer packages (NSIS) are never run: 7-Zip unpacks their files into the
// staging folder, which is then checked and swapped in like an archive.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "components/models.h"

namespace lumanto::components {

// Where 7-Zip is looked for, in order: beside the program (its resources
// folders), then the system's 7zz under the search root.
std::vector<std::filesystem::path> seven_zip_candidates();

// The unpacked files may hold `max_unpacked_bytes` in all (unset: the limit
// for the installer file's own size); 7-Zip is stopped past it.
CResult<std::filesystem::path> install_nsis_component(const std::filesystem::path& installer,
                                                      const std::filesystem::path& install_dir,
                                                      std::string_view entrypoint,
                                                      std::optional<std::uint64_t> max_unpacked_bytes = std::nullopt);

}  // namespace lumanto::components
