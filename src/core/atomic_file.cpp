#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/folders.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {
AppError errno_error(int err) { return AppError::io(std::error_code(err, std::generic_category())); }

// A rename that fails with EEXIST instead of replacing; 0 or the errno.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  return errno;
}
}  // namespace

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  auto temp = create_temp_sibling(path, mode);
  if (!temp) return fail(temp.error());
  int fd = temp->fd;
  const std::string tmpl = temp->path.native();
  auto abandon = [&](int err) {
    ::close(fd);
    discard_temp(temp->path);
    return fail(errno_error(err));
  };
  if (::fchmod(fd, mode) != 0) return abandon(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int err = errno;
    discard_temp(temp->path);
    return fail(errno_error(err));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    discard_temp(temp->path);
    return fail(errno_error(err));
  }
  forget_temp(temp->path);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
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
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(errno_error(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<fs::path> temp_sibling(const fs::path& target) {
  auto temp = create_temp_sibling(target, 0666);
  if (!temp) return fail(temp.error());
  ::close(temp->fd);
  return temp->path;
}

Result<void> replace_file(const fs::path& temp, const fs::path& target) {
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    discard_temp(temp);
    return fail(AppError::io(ec));
  }
  forget_temp(temp);
  return {};
}

Result<fs::path> rename_to_free_name(const fs::path& from, const fs::path& wanted) {
  for (int n = 1; n <= 9999; ++n) {
    fs::path candidate = n == 1 ? wanted : numbered_name(wanted, n);
    int err = rename_no_replace(from, candidate);
    if (err == 0) return candidate;
    if (err != EEXIST) return fail(errno_error(err));
  }
  return fail(errno_error(EEXIST));
}

Result<fs::path> place_file(const fs::path& temp, const fs::path& target, OnTaken on_taken) {
  if (on_taken == OnTaken::Replace) {
    if (auto ok = replace_file(temp, target); !ok) return fail(ok.error());
    return target;
  }
  auto placed = rename_to_free_name(temp, target);
  if (!placed) {
    discard_temp(temp);
    return fail(placed.error());
  }
  forget_temp(temp);
  return placed;
}

Result<void> copy_file_into_place(const fs::path& source, const fs::path& target) {
  auto temp = temp_sibling(target);
  if (!temp) return fail(temp.error());
  std::error_code ec;
  fs::copy_file(source, *temp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    discard_temp(*temp);
    return fail(AppError::io(ec));
  }
  return replace_file(*temp, target);
}

Result<void> ensure_private_dir(const fs::path& dir) {
  if (auto r = create_dir_all(dir); !r) return r;
  if (::chmod(dir.c_str(), 0700) != 0) return fail(errno_error(errno));
  return {};
}

}  // namespace lumanto::core
