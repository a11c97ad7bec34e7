#pragma once
// Where the single-instance lock lives, without Qt: the starter asks whether
// another instance runs before it paints anything.
#include <filesystem>
#include <string_view>

namespace lumanto::shell {

// $XDG_RUNTIME_DIR when it is an absolute folder, else a private folder
// under the system's temporary folder.
std::filesystem::path instance_runtime_dir();

std::filesystem::path instance_lock_path(const std::filesystem::path& dir, std::string_view identifier);

// The same lock in the program's local data folder, so that a start with
// the same home but another runtime folder still meets the running
// instance. Empty when there is no data folder.
std::filesystem::path instance_data_lock_path(std::string_view identifier);

// True when another process holds either instance lock right now. Takes nothing
// and creates nothing: a missing folder or lock file means no instance.
bool instance_lock_held(std::string_view identifier);

}  // namespace lumanto::shell
