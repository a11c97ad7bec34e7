#pragma once
// The program's data folders. Each call resolves its path afresh and creates
// the folder it names (all but the default download folder and the two
// *_data_path readers).
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace lumanto::core {

inline constexpr std::string_view kAppFolderName = "Lumanto";

Result<std::filesystem::path> roaming_data_dir();
Result<std::filesystem::path> local_data_dir();
// The same paths with the same errors, creating nothing: for readers, which
// find nothing where there is no folder.
Result<std::filesystem::path> roaming_data_path();
Result<std::filesystem::path> local_data_path();
Result<std::filesystem::path> logs_dir();
Result<std::filesystem::path> components_dir();
Result<std::filesystem::path> app_temp_dir();
// local data folder + "secrets": the one folder of sealed files.
Result<std::filesystem::path> secure_dir();
Result<std::filesystem::path> secure_file_path(std::string_view name);
// Never fails and creates nothing.
std::filesystem::path default_download_dir();

// Creates a folder with its parents; an existing folder is no error.
Result<void> create_dir_all(const std::filesystem::path& dir);

}  // namespace lumanto::core
