/*
 * Works out two lock file paths for an identifier, one in a runtime folder and one in the local
 * data folder, and tells whether either is locked. The answer comes from matching each file's
 * device and inode against the kernel's table, so no lock is touched.
 */
#include "shell/instance_lock.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/folders.h"
#include "platform/known_folders.h"

namespace lumanto::shell {

namespace fs = std::filesystem;

fs::path instance_runtime_dir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // With the error code, a folder that can't be examined gives false instead of an exception, and
  // the temporary folder is used.
  if (xdg != nullptr && xdg[0] == '/' && fs::is_directory(xdg, ec)) return xdg;
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = tmp != nullptr && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
  return base / ("lumanto-" + std::to_string(::getuid()));
}

fs::path instance_lock_path(const fs::path& dir, std::string_view identifier) {
  return dir / (std::string(identifier) + ".lock");
}

fs::path instance_data_lock_path(std::string_view identifier) {
  auto local = platform::local_app_data();
  if (!local) return {};
  return *local / core::kAppFolderName / (std::string(identifier) + ".lock");
}

namespace {
bool held_by_someone(const fs::path& path) {
  struct stat st {};
  // lstat doesn't follow links, so a symbolic link at this path counts as not held, as a missing
  // file does.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Read from the kernel's lock table rather than by trying the lock: a try,
  // however brief, could make an instance starting at that moment secondary.
  std::ifstream locks("/proc/locks");
  // The table names a file as major:minor in hex, then the inode: device 8:1 with inode 131 gives
  // " 08:01:131 ". The spaces at both ends keep inode 131 from matching 1310.
  const std::string key = fmt::format(" {:02x}:{:02x}:{} ", major(st.st_dev), minor(st.st_dev),
                                      static_cast<unsigned long long>(st.st_ino));
  std::string line;
  // A line with " -> " is a process waiting for a lock, not holding it, so it doesn't count.
  while (std::getline(locks, line))
    if (line.find(" FLOCK ") != std::string::npos && line.find(key) != std::string::npos &&
        line.find(" -> ") == std::string::npos)
      return true;
  return false;
}
}  // namespace

bool instance_lock_held(std::string_view identifier) {
  if (held_by_someone(instance_lock_path(instance_runtime_dir(), identifier))) return true;
  fs::path data = instance_data_lock_path(identifier);
  return !data.empty() && held_by_someone(data);
}

}  // namespace lumanto::shell
