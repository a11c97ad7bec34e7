/*
 * Writes, places, copies and reads whole files. The writers differ in their input (bytes, a
 * finished scratch file or a source file) and pass on the error of the publish function they call.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/folders.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {
AppError errno_error(int err) { return AppError::io(std::error_code(err, std::generic_category())); }
}  // namespace

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  auto done = publish_bytes(bytes, path, OnTaken::Replace, mode);
  if (!done) return fail(done.error());
  return {};
}

Result<std::string> read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(errno));
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(errno_error(err));
    }
    // Only 0 means end of file; a short read just goes round again.
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void> replace_file(const fs::path& temp, const fs::path& target) {
  auto done = publish_file(temp, target, OnTaken::Replace);
  // Runs before the result is checked, so the error return cannot skip it.
  discard_temp(temp);
  if (!done) return fail(done.error());
  return {};
}

Result<fs::path> place_file(const fs::path& temp, const fs::path& target, OnTaken on_taken) {
  auto done = publish_file(temp, target, on_taken);
  discard_temp(temp);
  if (!done) return fail(done.error());
  return done->path;
}

Result<void> copy_file_into_place(const fs::path& source, const fs::path& target) {
  auto done = publish_copy(source, target, OnTaken::Replace);
  if (!done) return fail(done.error());
  return {};
}

Result<void> ensure_private_dir(const fs::path& dir) {
  if (auto r = create_dir_all(dir); !r) return r;
  // Set by chmod after creation, so a folder that already existed is restricted too, whatever the
  // umask.
  if (::chmod(dir.c_str(), 0700) != 0) return fail(errno_error(errno));
  return {};
}

}  // namespace lumanto::core
