#pragma once
// Installer packages (NSIS) are never run: 7-Zip unpacks their files into the
// staging folder, which is then checked and swapped in like an archive.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "components/models.h"

namespace lumanto::components {

// Where 7-Zip is looked for, in order: beside the program (its resources
// folders), then the system's 7zz under the search root.
std::vector<std::filesystem::path> seven_zip_candidates();

CResult<std::filesystem::path> install_nsis_component(const std::filesystem::path& installer,
                                                      const std::filesystem::path& install_dir,
                                                      std::string_view entrypoint);

}  // namespace lumanto::components
