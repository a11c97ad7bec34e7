/*
 * Reads a small file whole into a string, refusing links, anything that isn't a regular file, and
 * content above a given size. The file is opened first and then examined through its descriptor,
 * so the checks and the reads concern the same file even if the name is replaced meanwhile.
 */
#include "core/stored_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/error.h"

namespace lumanto::core {

std::expected<std::string, StoredFileError> read_stored_file(const std::filesystem::path& path,
                                                             std::uint64_t max_bytes) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the type
  // check below then refuses.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // O_NOFOLLOW answers ELOOP for a link at the name.
    StoredFileProblem problem = err == ENOENT  ? StoredFileProblem::Missing
                                : err == ELOOP ? StoredFileProblem::NotRegular
                                               : StoredFileProblem::Unreadable;
    return std::unexpected(StoredFileError{problem, errno_text(err)});
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(StoredFileError{StoredFileProblem::Unreadable, errno_text(errno)});
  if (!S_ISREG(st.st_mode)) return std::unexpected(StoredFileError{StoredFileProblem::NotRegular, "not a regular file"});
  // The bound is inclusive and is tested before reserve, so an oversized file doesn't cause a
  // large allocation.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(StoredFileError{StoredFileProblem::TooLarge, "file too large"});
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal has delivered nothing and is simply repeated.
      if (errno == EINTR) continue;
      return std::unexpected(StoredFileError{StoredFileProblem::Unreadable, errno_text(errno)});
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes)
      return std::unexpected(StoredFileError{StoredFileProblem::TooLarge, "file too large"});
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace lumanto::core
