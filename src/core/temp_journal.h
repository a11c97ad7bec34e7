#pragma once
// Temporary files and folders written beside their target in the user's
// folders, with a journal in the local data folder: each one is listed there
// before it is made, so the next start can remove what a killed run left.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>

#include "core/error.h"

namespace lumanto::core {

// Temp names are ".lm-" and 8 random characters: short enough that any name
// the file system accepts for the target still works.
inline constexpr std::string_view kTempPrefix = ".lm-";
inline constexpr std::size_t kTempNameLength = 12;

// True for a name of the form above.
bool is_temp_name(std::string_view name);

struct TempSibling {
  std::filesystem::path path;
  int fd = -1;  // open for writing; the caller closes it
};

// Journals and creates (exclusively) a temp file in `target`'s folder.
Result<TempSibling> create_temp_sibling(const std::filesystem::path& target, mode_t mode = 0644);

// Journals and creates a temp folder in `folder`.
Result<std::filesystem::path> create_temp_folder_in(const std::filesystem::path& folder);

// The temp was renamed into place or removed: its journal entry goes.
void forget_temp(const std::filesystem::path& temp);

// Removes a temp file or folder (if still there) and its journal entry.
void discard_temp(const std::filesystem::path& temp);

// Start-up: removes the temps listed by earlier runs and their entries.
// Entries of this process are left alone. Answers how many were removed.
std::size_t remove_stale_temps();

}  // namespace lumanto::core
