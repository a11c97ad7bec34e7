#pragma once
// The one way a result reaches a user's folder, and the one way back.
//
// Outside programs and libraries write only into the program's scratch
// folder under the local data folder, which only the user can write. A
// finished file is then published into the target folder through a
// descriptor held on that folder: renamed there from the scratch folder on
// the same file system, or copied into an unnamed file (O_TMPFILE) that is
// linked in on another. Where it must replace a file, or the file system has
// no unnamed files, the copy waits in a private folder made beside the target
// (0700, held by its descriptor), from which it is renamed. No name another
// account can swap stands between the check and the use; the name is checked
// after the rename all the same, and a result that is not the file written
// fails.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace lumanto::core {

// Which file a name held when the program made or published it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The identity of a regular file opened by `fd`.
Result<FileId> file_id_of(int fd);

// What a finished file does to a file already at its name.
enum class OnTaken {
  Replace,   // the name the user chose: the result takes its place
  FreeName,  // a name the tool derived: the next free "stem (n).ext" instead
};

// Replace when the tool writes the very name the user chose; FreeName when
// it changed that name (another extension, one added).
inline OnTaken on_taken_for(const std::filesystem::path& written, const std::filesystem::path& chosen) {
  return written == chosen ? OnTaken::Replace : OnTaken::FreeName;
}

struct Published {
  std::filesystem::path path;
  FileId id;
};

// A folder of the user's held by a descriptor, so that every file published
// into it lands in this very folder whatever its name comes to mean.
class OutputFolder {
 public:
  // The folder as the user named it.
  static Result<OutputFolder> open(const std::filesystem::path& folder);
  // A folder the program names and makes anew in `parent`: held only if it
  // is the folder just made (a link or another's folder in its place fails).
  static Result<OutputFolder> make_new(const std::filesystem::path& parent, const std::string& name);
  // A folder the program names in `parent`, made when missing: held only if
  // it is a folder of this user's and no link.
  static Result<OutputFolder> open_named(const std::filesystem::path& parent, const std::string& name);

  // A folder inside a held one: no link, and this user's.
  static Result<OutputFolder> open_held(const OutputFolder& parent, const std::string& name);

  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&& other) noexcept;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  OutputFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// A new empty file in the scratch folder, journaled like a temp (discard it
// with discard_temp, or publish it).
Result<std::filesystem::path> scratch_file();

// A new journaled folder in the scratch folder for one run's outside program;
// it goes with discard_temp.
Result<std::filesystem::path> create_scratch_folder();

// Publishes `finished` (a file the program wrote into its scratch folder) at
// `target`. A replaced file's mode, owner and group go to the result (where
// permitted); a new one gets `mode`, or 0666 less the umask. Afterwards
// `finished` may still exist (when it was copied): the caller discards it.
Result<Published> publish_file(const std::filesystem::path& finished, const std::filesystem::path& target,
                               OnTaken on_taken, std::optional<mode_t> mode = std::nullopt);

// The same into a held folder, under `name`.
Result<Published> publish_file(const std::filesystem::path& finished, const OutputFolder& folder,
                               const std::string& name, OnTaken on_taken);

// Publishes over a reservation (an empty file the program made at `reserved`):
// it is replaced only while it is still that empty file; otherwise the result
// takes the next free name and the user's file stays.
Result<Published> publish_over_reservation(const std::filesystem::path& finished, const std::filesystem::path& reserved,
                                           FileId reservation);

// Publishes a copy of `source`, which stays as it is.
Result<Published> publish_copy(const std::filesystem::path& source, const std::filesystem::path& target,
                               OnTaken on_taken);

// Publishes `bytes` as the whole file.
Result<Published> publish_bytes(std::string_view bytes, const std::filesystem::path& target, OnTaken on_taken,
                                std::optional<mode_t> mode = std::nullopt);

// Takes back a file the program made: removed only while `path` still names
// that very file (a regular file with the same device and inode, and with
// `only_if_empty` still of size 0). Answers whether it was removed.
bool take_back(const std::filesystem::path& path, FileId id, bool only_if_empty = false);

// The bytes an unprivileged writer may still put on the file system of
// `folder`; nothing when it can't be read.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder);

}  // namespace lumanto::core
