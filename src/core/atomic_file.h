#pragma once
// Whole-file writes and the finishing step of a scratch file, over core's one
// way of publishing a result (publish.h).
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/publish.h"

namespace lumanto::core {

// Writes the whole file through core's publishing (publish.h): a failure
// keeps the old file. `mode` is the file's mode; without it a replaced
// file's mode stays and a new file gets 0666 less the umask.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<mode_t> mode = std::nullopt);

// Reads a whole file; Io errors carry the system's text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Publishes the finished scratch file `temp` (scratch_file()) at `target`
// over whatever is there, and discards `temp` in any case.
Result<void> replace_file(const std::filesystem::path& temp, const std::filesystem::path& target);

// Publishes the finished scratch file `temp` at `target` by `on_taken` and
// answers where it went; `temp` is discarded in any case.
Result<std::filesystem::path> place_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                                         OnTaken on_taken);

// Publishes a copy of `source` over `target`, so a failed copy keeps an
// older file.
Result<void> copy_file_into_place(const std::filesystem::path& source, const std::filesystem::path& target);

// Creates the folder (with its parents) and restricts it to its owner.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace lumanto::core
