#include "core/temp_journal.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "core/folders.h"
#include "core/log.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "lumanto_desktop_lib::core::temp_journal";
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string random_chars(std::size_t n) {
  if (sodium_init() < 0) std::abort();
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  return out;
}

// Marks this process's entries, so a sweep never takes a temp in use; a
// forked child is a process of its own.
std::string process_token() {
  static std::mutex lock;
  static pid_t owner = 0;
  static std::string token;
  std::lock_guard guard(lock);
  if (owner != ::getpid()) {
    owner = ::getpid();
    token = random_chars(16);
  }
  return token;
}

struct Journal {
  std::mutex lock;
  std::map<fs::path, fs::path> entries;  // temp → its entry file
};

Journal& journal() {
  static Journal j;
  return j;
}

Result<fs::path> journal_dir() {
  auto local = local_data_dir();
  if (!local) return fail(local.error());
  fs::path dir = *local / "temp-journal";
  if (auto made = create_dir_all(dir); !made) return fail(made.error());
  return dir;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Entry: the process token, a line feed, then the temp's absolute path (raw
// bytes to the end, so any name reads back). Synced before the temp exists.
void record(const fs::path& temp) {
  auto dir = journal_dir();
  if (!dir) {
    log::warn(kTarget, "temp journal unavailable", {{"error", dir.error().display()}});
    return;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path entry = *dir / random_chars(16);
    int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      log::warn(kTarget, "temp journal entry not written",
                {{"error", std::error_code(errno, std::generic_category()).message()}});
      return;
    }
    bool ok = write_all(fd, process_token() + "\n" + temp.native()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
      ::unlink(entry.c_str());
      return;
    }
    std::lock_guard guard(journal().lock);
    journal().entries[temp] = entry;
    return;
  }
}

fs::path absolute_of(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return ec ? p : abs.lexically_normal();
}

// Picks a free name in `folder`, journals it and makes it with `make`
// (answering 0 or an errno; EEXIST tries another name).
template <class Make>
Result<fs::path> create_in(const fs::path& folder, Make make) {
  fs::path dir = folder.empty() ? fs::path(".") : folder;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temp = absolute_of(dir / (std::string(kTempPrefix) + random_chars(kTempNameLength - kTempPrefix.size())));
    record(temp);
    int err = make(temp);
    if (err == 0) return temp;
    forget_temp(temp);
    if (err != EEXIST) return fail(AppError::io(std::error_code(err, std::generic_category())));
  }
  return fail(AppError::io(std::make_error_code(std::errc::file_exists)));
}

std::optional<std::string> read_entry(const fs::path& entry) {
  int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > 65536) break;  // no path is this long
  }
  ::close(fd);
  return text;
}

}  // namespace

bool is_temp_name(std::string_view name) {
  if (name.size() != kTempNameLength || !name.starts_with(kTempPrefix)) return false;
  for (char c : name.substr(kTempPrefix.size()))
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

Result<TempSibling> create_temp_sibling(const fs::path& target, mode_t mode) {
  int fd = -1;
  auto made = create_in(target.parent_path(), [&](const fs::path& temp) {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return fd < 0 ? errno : 0;
  });
  if (!made) return fail(made.error());
  return TempSibling{*made, fd};
}

Result<fs::path> create_temp_folder_in(const fs::path& folder) {
  return create_in(folder, [](const fs::path& temp) { return ::mkdir(temp.c_str(), 0700) == 0 ? 0 : errno; });
}

void forget_temp(const fs::path& temp) {
  fs::path entry;
  {
    std::lock_guard guard(journal().lock);
    auto it = journal().entries.find(temp);
    if (it == journal().entries.end()) return;
    entry = it->second;
    journal().entries.erase(it);
  }
  ::unlink(entry.c_str());
}

void discard_temp(const fs::path& temp) {
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  forget_temp(temp);
}

std::size_t remove_stale_temps() {
  auto dir = journal_dir();
  if (!dir) return 0;
  std::size_t removed = 0;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(*dir, ec)) {
    auto text = read_entry(item.path());
    if (!text) continue;
    std::size_t nl = text->find('\n');
    if (nl == std::string::npos) {
      // Cut short while being written: its temp was never made.
      ::unlink(item.path().c_str());
      continue;
    }
    if (std::string_view(*text).substr(0, nl) == process_token()) continue;
    fs::path temp = text->substr(nl + 1);
    // Only a temp of ours: an absolute path whose name is a temp name, never
    // followed through a link.
    std::error_code st_ec;
    auto st = fs::symlink_status(temp, st_ec);
    if (temp.is_absolute() && is_temp_name(temp.filename().native()) && !st_ec &&
        (fs::is_regular_file(st) || fs::is_directory(st))) {
      std::error_code rm_ec;
      if (fs::remove_all(temp, rm_ec) > 0 && !rm_ec) {
        ++removed;
        log::info(kTarget, "stale temp removed", {{"path", temp.string()}});
      }
    }
    ::unlink(item.path().c_str());
  }
  return removed;
}

}  // namespace lumanto::core
