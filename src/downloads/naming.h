#pragma once
// The name of a finished download: a clean stem from any title, and a free
// name in the download folder reserved at once by creating the file.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/publish.h"
#include "downloads/job.h"

namespace lumanto::downloads {

// Never empty; portable to the file systems of USB drives, and short enough
// for a 255-byte name with " (9999)." and an extension.
std::string sanitize_file_name(std::string_view text);

// Creates an empty file named after the stem (sanitized here) and the
// extension, numbered from (2) when the name is taken; answers its name and
// identity, by which it alone is later taken back.
DownloadResult<core::Published> unique_output_path(const std::filesystem::path& folder, std::string_view stem,
                                                         std::string_view extension);

// A folder or file error as a download error: permission denied, disk full,
// else free text "<system text> (os error N)".
DownloadErrorCode download_error_from_errno(int error);
std::string os_error_text(int error);

}  // namespace lumanto::downloads
