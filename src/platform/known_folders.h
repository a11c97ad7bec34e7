#pragma once
// The known folders of the user, from the XDG base and user-dirs rules.
#include <filesystem>
#include <optional>

namespace lumanto::platform {

// $XDG_CONFIG_HOME, else ~/.config. A relative XDG value is ignored.
std::optional<std::filesystem::path> roaming_app_data();
// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> local_app_data();
// XDG_DOWNLOAD_DIR / XDG_DOCUMENTS_DIR of user-dirs.dirs, when set.
std::optional<std::filesystem::path> downloads_folder();
std::optional<std::filesystem::path> documents_folder();
// $HOME.
std::optional<std::filesystem::path> profile_folder();

}  // namespace lumanto::platform
