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

// Renames `from` to `wanted`, or when that name is taken (by a file, a folder
// or a link) to the first free "stem (n).ext" for n from 2 to 9999. Nothing
// is ever replaced, and a link in the way is never followed. Answers the
// name taken.
Result<std::filesystem::path> rename_to_free_name(const std::filesystem::path& from,
                                                  const std::filesystem::path& wanted);

// What a finished file does to a file already at its name.
enum class OnTaken {
  Replace,   // the name the user chose: renamed over it
  FreeName,  // a name the tool derived: the next free name instead
};

// Replace when the tool writes the very name the user chose; FreeName when
// it changed that name (another extension, one added).
inline OnTaken on_taken_for(const std::filesystem::path& written, const std::filesystem::path& chosen) {
  return written == chosen ? OnTaken::Replace : OnTaken::FreeName;
}

// Renames the finished `temp` to `target` by that rule and answers where it
// went; `temp` is removed when that fails.
Result<std::filesystem::path> place_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                                         OnTaken on_taken);

// Copies `source` to a sibling of `target` and renames it over `target`, so a
// failed copy keeps an older file.
Result<void> copy_file_into_place(const std::filesystem::path& source, const std::filesystem::path& target);

// Creates the folder (with its parents) and restricts it to its owner.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace lumanto::core
