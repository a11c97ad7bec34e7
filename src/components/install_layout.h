#pragma once
// Where a component lives on disk and how a package is put there: one folder
// per component and version, archives unpacked into a staging sibling first
// and swapped in through a backup sibling, so a failed install leaves the
// previous one working.
#include <filesystem>
#include <string_view>

#include "components/archive.h"
#include "components/models.h"
#include "core/error.h"

namespace lumanto::components {

inline constexpr std::string_view kPlatformFolder = "linux-x86_64";

// Refuses texts that are not a single plain path component.
CResult<void> check_path_component(std::string_view what, std::string_view value);

// <components>/<id>/<version>/linux-x86_64, created.
core::Result<std::filesystem::path> component_install_dir(std::string_view component_id, std::string_view version);
std::filesystem::path staging_dir_of(const std::filesystem::path& install_dir);
std::filesystem::path backup_dir_of(const std::filesystem::path& install_dir);

CResult<std::filesystem::path> find_entrypoint(const std::filesystem::path& folder, std::string_view entrypoint);

// Moves a complete staging tree into place (old install to the backup first,
// back again when the move fails).
CResult<void> swap_into_place(const std::filesystem::path& staging, const std::filesystem::path& install_dir);

CResult<std::filesystem::path> install_via_staging(const std::filesystem::path& package,
                                                   const std::filesystem::path& install_dir,
                                                   std::string_view entrypoint, const Extractor& extract);
CResult<std::filesystem::path> install_raw_component(const std::filesystem::path& package,
                                                     const std::filesystem::path& install_dir,
                                                     std::string_view entrypoint);

// Gives an installed entrypoint mode 0755.
CResult<void> make_executable(const std::filesystem::path& file);

// A file, or a folder with everything in it (read-only entries included);
// failures are ignored.
void remove_path_quietly(const std::filesystem::path& path);

}  // namespace lumanto::components
