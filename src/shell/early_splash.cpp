/*
 * Takes a pipe descriptor named in the environment, keeps it in an atomic and closes it on
 * release; the number is stored once its text, access mode and file type have all passed.
 */
#include "shell/early_splash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace lumanto::shell {

namespace {
std::atomic<int> g_fd{-1};
}

void adopt_early_splash() {
  const char* value = std::getenv(kEarlySplashFdVariable);
  if (value == nullptr) return;
  const std::string_view text(value);
  int fd = -1;
  // The whole text must be a number: "7" passes, while "7x" stops short of the end and is dropped
  // below.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  ::unsetenv(kEarlySplashFdVariable);
  // Only a pipe's write end is ours to close; anything else was not meant for us.
  if (ec != std::errc() || end != text.data() + text.size() || fd <= STDERR_FILENO) return;
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_WRONLY || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  g_fd = fd;
}

void release_early_splash() {
  // Swapping in -1 gives the descriptor to a single caller, so a repeated call closes nothing.
  const int fd = g_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

}  // namespace lumanto::shell
