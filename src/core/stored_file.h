#pragma once
// Reading a file the program stored for itself (a résumé, a sealed secret):
// opened without following a link and without waiting on a FIFO, a regular
// file only, and never past a size bound, so that nothing planted in one of
// its folders can hang a call or fill the memory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace lumanto::core {

enum class StoredFileProblem {
  Missing,     // no such name
  NotRegular,  // a link, a FIFO, a folder, a device…
  TooLarge,    // more than the bound
  Unreadable,  // any other failure of open or read
};

struct StoredFileError {
  StoredFileProblem problem;
  std::string text;  // the system's words, or why
};

std::expected<std::string, StoredFileError> read_stored_file(const std::filesystem::path& path,
                                                             std::uint64_t max_bytes);

}  // namespace lumanto::core
