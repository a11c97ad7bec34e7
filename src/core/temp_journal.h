#pragma once
// Temporary files and folders written beside their target in the user's
// folders, with a journal in the local data folder: each one is listed there
// before it is made, so the next start can remove what a killed run left.
// Every running instance holds a lock of its own in the data folder, and a
// sweep takes only the temps of instances whose lock is free.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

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

// Journals and creates a temp folder in `folder`. A sweep also removes the
// regular files with temp names directly inside it, so work that fills it
// names its files that way.
Result<std::filesystem::path> create_temp_folder_in(const std::filesystem::path& folder);

// The temp was renamed into place or removed: its journal entry goes.
void forget_temp(const std::filesystem::path& temp);

// Removes a temp file or folder (if still there) and its journal entry.
void discard_temp(const std::filesystem::path& temp);

// Temp names beside a job's whole batch of targets, journaled in one entry
// that is synced once. Nothing is made: the caller creates each temp with
// open() and renames it into place. Closing the batch (or dropping it)
// removes the temps still there, then the entry.
class TempBatch {
 public:
  // One temp per target, in the same order, each in its target's folder.
  static Result<TempBatch> reserve(const std::vector<std::filesystem::path>& targets);

  TempBatch(TempBatch&& other) noexcept;
  TempBatch& operator=(TempBatch&& other) noexcept;
  TempBatch(const TempBatch&) = delete;
  TempBatch& operator=(const TempBatch&) = delete;
  ~TempBatch();

  const std::vector<std::filesystem::path>& temps() const { return temps_; }
  // Creates temp `index` exclusively, open for writing; an Io error else.
  Result<int> open(std::size_t index, mode_t mode = 0644) const;
  void close();

 private:
  TempBatch() = default;
  std::filesystem::path entry_;
  std::vector<std::filesystem::path> temps_;
};

// Takes this instance's lock in the local data folder (once per folder; held
// until the process ends). Journaling takes it too; start-up takes it before
// its sweep so that another instance's sweep never takes this one's temps.
Result<void> hold_temp_journal_lock();

// Start-up: removes the temps listed by instances that no longer run, and
// their entries. An entry that is not exactly as written, names a path with
// a control character or is a link is dropped without touching what it
// names; so is everything when the journal folder is a link. Only a regular
// file or an empty folder with a temp name is removed. Answers how many
// listed temps were removed.
std::size_t remove_stale_temps();

}  // namespace lumanto::core
