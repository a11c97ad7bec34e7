#pragma once
// Replaces a file's contents as one step: a temporary file in the same folder,
// written and synced, then renamed over the old one. A failure keeps the old
// file and leaves no temporary behind.
#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "core/error.h"

namespace lumanto::core {

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Reads a whole file; Io errors carry the system's text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// A new, journaled temp file beside `target` (temp_journal.h) for writing
// before a rename into place; an Io error when the folder refuses it. One
// that won't be renamed goes with discard_temp.
Result<std::filesystem::path> temp_sibling(const std::filesystem::path& target);

// Renames `temp` over `target`; removes `temp` when that fails.
Result<void> replace_file(const std::filesystem::path& temp, const std::filesystem::path& target);

// Copies `source` to a sibling of `target` and renames it over `target`, so a
// failed copy keeps an older file.
Result<void> copy_file_into_place(const std::filesystem::path& source, const std::filesystem::path& target);

// Creates the folder (with its parents) and restricts it to its owner.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace lumanto::core
