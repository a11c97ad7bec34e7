#pragma once
// Path texts as the PDF tools receive and report them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumanto::pdf {

// Rebuilds a path from its parts: doubled and trailing "/" and "." parts
// (but a leading one of a relative path) are dropped; ".." stays.
std::filesystem::path normalize_path(std::string_view text);

// The path as text; bytes that are not valid UTF-8 become U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);
std::vector<std::string> paths_to_strings(const std::vector<std::filesystem::path>& paths);

// An existing regular file with the extension pdf in any letter case.
core::Result<void> validate_pdf_path(const std::filesystem::path& path);

// Creates the path's parent folder with every missing ancestor.
core::Result<void> ensure_parent_dir(const std::filesystem::path& path);

// The absolute form of a path, for outside programs: they run in their own
// folder, and a relative path (or one starting with "-") would mean something else there.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// A sibling of `target` for writing before a rename into place.
std::filesystem::path temp_sibling(const std::filesystem::path& target);

// Renames `temp` over `target`; removes `temp` when that fails.
core::Result<void> replace_file(const std::filesystem::path& temp, const std::filesystem::path& target);

// Copies `source` to a sibling of `target` and renames it over `target`, so a
// failed copy keeps an older file.
core::Result<void> copy_file_into_place(const std::filesystem::path& source, const std::filesystem::path& target);

// Lower-case ASCII extension without the dot ("" when there is none).
std::string lower_extension(const std::filesystem::path& path);

}  // namespace lumanto::pdf
