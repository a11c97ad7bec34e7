#include "core/temp_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/folders.h"
#include "core/log.h"
#include "core/path_rules.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "lumanto_desktop_lib::core::temp_journal";
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kJournalFolder = "temp-journal";
constexpr std::string_view kOwnersFolder = "temp-owners";
// An entry: this line, one encoded path per line, then kEndLine. Its file is
// named after its owner's token, "-" and 8 random characters.
constexpr std::string_view kHeaderLine = "lumanto temp journal 1\n";
constexpr std::string_view kEndLine = "end\n";
constexpr std::size_t kTokenLength = 16;
constexpr std::size_t kEntryNameLength = kTokenLength + 1 + 8;
// No batch of ours comes near this: a larger entry is not one we wrote.
constexpr off_t kMaxEntryBytes = 64 << 20;

std::string random_chars(std::size_t n) {
  if (sodium_init() < 0) std::abort();
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  return out;
}

bool in_alphabet(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return kAlphabet.find(c) != std::string_view::npos; });
}

bool is_token(std::string_view s) { return s.size() == kTokenLength && in_alphabet(s); }

bool is_entry_name(std::string_view s) {
  return s.size() == kEntryNameLength && s[kTokenLength] == '-' && is_token(s.substr(0, kTokenLength)) &&
         in_alphabet(s.substr(kTokenLength + 1));
}

AppError errno_error(int err) { return AppError::io(std::error_code(err, std::generic_category())); }

// A folder of the data folder that is ours: not a link, a folder, owned by
// us. Made when missing if `create`. Answers an open descriptor or -1.
int open_own_folder(const fs::path& dir, bool create) {
  if (create) ::mkdir(dir.c_str(), 0700);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR)
      log::warn(kTarget, "temp journal folder is not a folder of ours", {{"path", dir.string()}});
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    log::warn(kTarget, "temp journal folder is not a folder of ours", {{"path", dir.string()}});
    ::close(fd);
    return -1;
  }
  return fd;
}

// This process's token and its locks, one per data folder. A forked child
// is an instance of its own with a token of its own.
struct Owner {
  std::mutex lock;
  pid_t pid = 0;
  std::string token;
  std::map<fs::path, int> held;  // data folder → lock descriptor
};

Owner& owner() {
  static Owner o;
  return o;
}

// The token, with its lock in `local` taken first. Empty when the lock
// can't be had: nothing is journaled then, so nothing of ours is swept.
std::string owner_token(const fs::path& local) {
  Owner& o = owner();
  std::lock_guard guard(o.lock);
  if (o.pid != ::getpid()) {
    o.pid = ::getpid();
    o.token = random_chars(kTokenLength);
    o.held.clear();  // the parent's locks stay the parent's
  }
  if (o.held.contains(local)) return o.token;
  int dir = open_own_folder(local / kOwnersFolder, true);
  if (dir < 0) return {};
  int fd = ::openat(dir, o.token.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(dir);
  if (fd < 0) return {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return {};
  }
  o.held.emplace(local, fd);
  return o.token;
}

struct Journal {
  std::mutex lock;
  std::map<fs::path, fs::path> entries;  // temp → its entry file
};

Journal& journal() {
  static Journal j;
  return j;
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

// Raw path bytes with control characters and "%" as %XX, so that a line is
// a path whatever its name holds.
std::string encode_path(const std::string& raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A temp path as only this journal writes it: absolute, normal, a temp name
// at its end, no NUL; nothing when the line is anything else.
std::optional<fs::path> decode_path(std::string_view line) {
  std::string raw;
  raw.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    if (c != '%') {
      raw += static_cast<char>(c);
      continue;
    }
    if (i + 2 >= line.size()) return std::nullopt;
    int hi = hex_value(line[i + 1]);
    int lo = hex_value(line[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    unsigned char byte = static_cast<unsigned char>(hi * 16 + lo);
    // Only what the encoder escapes is escaped.
    if (byte == 0 || !(byte < 0x20 || byte == 0x7f || byte == '%')) return std::nullopt;
    raw += static_cast<char>(byte);
    i += 2;
  }
  fs::path path(raw);
  if (!path.is_absolute() || path != path.lexically_normal() || !is_temp_name(path.filename().native()))
    return std::nullopt;
  return path;
}

// The paths of a whole entry; nothing for one that was cut short while
// being written (its temps were never made) or is not exactly as written.
std::optional<std::vector<fs::path>> parse_entry(std::string_view text) {
  if (!text.starts_with(kHeaderLine) || !text.ends_with(kEndLine)) return std::nullopt;
  text.remove_prefix(kHeaderLine.size());
  text.remove_suffix(kEndLine.size());
  std::vector<fs::path> paths;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    auto path = decode_path(text.substr(0, nl));
    if (!path) return std::nullopt;
    paths.push_back(std::move(*path));
    text.remove_prefix(nl + 1);
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

// Writes one synced entry for `temps` before any of them exists; answers
// the entry's path, or nothing (the temps are then made unjournaled).
std::optional<fs::path> record(const std::vector<fs::path>& temps) {
  auto local = local_data_dir();
  if (!local) {
    log::warn(kTarget, "temp journal unavailable", {{"error", local.error().display()}});
    return std::nullopt;
  }
  std::string token = owner_token(*local);
  int dir = token.empty() ? -1 : open_own_folder(*local / kJournalFolder, true);
  if (dir < 0) {
    log::warn(kTarget, "temp journal unavailable", {{"path", (*local / kJournalFolder).string()}});
    return std::nullopt;
  }
  std::string text(kHeaderLine);
  for (const auto& t : temps) text += encode_path(t.native()) + "\n";
  text += kEndLine;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = token + "-" + random_chars(kEntryNameLength - kTokenLength - 1);
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      log::warn(kTarget, "temp journal entry not written", {{"error", errno_text(errno)}});
      break;
    }
    bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
      ::unlinkat(dir, name.c_str(), 0);
      break;
    }
    ::close(dir);
    return *local / kJournalFolder / name;
  }
  ::close(dir);
  return std::nullopt;
}

fs::path new_temp_path(const fs::path& folder) {
  fs::path dir = folder.empty() ? fs::path(".") : folder;
  return absolute_path(dir / (std::string(kTempPrefix) + random_chars(kTempNameLength - kTempPrefix.size())));
}

// Picks a free name in `folder`, journals it and makes it with `make`
// (answering 0 or an errno; EEXIST tries another name).
template <class Make>
Result<fs::path> create_in(const fs::path& folder, Make make) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temp = new_temp_path(folder);
    if (auto entry = record({temp})) {
      std::lock_guard guard(journal().lock);
      journal().entries[temp] = *entry;
    }
    int err = make(temp);
    if (err == 0) return temp;
    forget_temp(temp);
    if (err != EEXIST) return fail(errno_error(err));
  }
  return fail(AppError::io(std::make_error_code(std::errc::file_exists)));
}

std::optional<std::string> read_entry(int dir, const char* name) {
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntryBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

// Removes a listed temp: a regular file, or a folder once the regular files
// with temp names directly in it are gone and nothing else is left.
bool remove_listed(const fs::path& temp) {
  struct stat st {};
  if (::lstat(temp.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return ::unlink(temp.c_str()) == 0;
  if (!S_ISDIR(st.st_mode)) return false;
  int dir = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  if (DIR* d = ::fdopendir(::dup(dir))) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
      if (is_temp_name(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const auto& name : names) {
      struct stat inner {};
      if (::fstatat(dir, name.c_str(), &inner, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(inner.st_mode))
        ::unlinkat(dir, name.c_str(), 0);
    }
  }
  ::close(dir);
  return ::rmdir(temp.c_str()) == 0;
}

std::vector<std::string> folder_names(int dir) {
  std::vector<std::string> names;
  DIR* d = ::fdopendir(::dup(dir));
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// The owners of one sweep: each token looked at once. A free lock is taken
// and kept while that owner's entries go.
class Owners {
 public:
  Owners(int dir, std::string self) : dir_(dir), self_(std::move(self)) {}
  ~Owners() {
    for (auto& [token, fd] : seen_)
      if (fd >= 0) {
        ::unlinkat(dir_, token.c_str(), 0);
        ::close(fd);
      }
  }
  Owners(const Owners&) = delete;
  Owners& operator=(const Owners&) = delete;

  bool gone(const std::string& token) {
    if (token == self_) return false;
    auto it = seen_.find(token);
    if (it == seen_.end()) it = seen_.emplace(token, lock_of(token)).first;
    return it->second != kAlive;
  }

 private:
  static constexpr int kAlive = -2;
  static constexpr int kNoLockFile = -1;

  // kAlive while its instance holds the lock; no lock file at all is an
  // instance that has ended (each makes its file before its first entry).
  int lock_of(const std::string& token) const {
    int fd = ::openat(dir_, token.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kNoLockFile : kAlive;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return kAlive;
    }
    return fd;
  }

  int dir_;
  std::string self_;
  std::map<std::string, int> seen_;
};

}  // namespace

bool is_temp_name(std::string_view name) {
  return name.size() == kTempNameLength && name.starts_with(kTempPrefix) && in_alphabet(name.substr(kTempPrefix.size()));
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

Result<TempBatch> TempBatch::reserve(const std::vector<fs::path>& targets) {
  TempBatch batch;
  batch.temps_.reserve(targets.size());
  for (const auto& t : targets) batch.temps_.push_back(new_temp_path(t.parent_path()));
  if (auto entry = record(batch.temps_)) batch.entry_ = std::move(*entry);
  return batch;
}

TempBatch::TempBatch(TempBatch&& other) noexcept
    : entry_(std::exchange(other.entry_, {})), temps_(std::exchange(other.temps_, {})) {}

TempBatch& TempBatch::operator=(TempBatch&& other) noexcept {
  if (this != &other) {
    close();
    entry_ = std::exchange(other.entry_, {});
    temps_ = std::exchange(other.temps_, {});
  }
  return *this;
}

TempBatch::~TempBatch() { close(); }

Result<int> TempBatch::open(std::size_t index, mode_t mode) const {
  int fd = ::open(temps_.at(index).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(errno_error(errno));
  return fd;
}

void TempBatch::close() {
  for (const auto& t : temps_) ::unlink(t.c_str());
  temps_.clear();
  if (!entry_.empty()) ::unlink(entry_.c_str());
  entry_.clear();
}

Result<void> hold_temp_journal_lock() {
  auto local = local_data_dir();
  if (!local) return fail(local.error());
  if (owner_token(*local).empty()) return fail(AppError::msg("No se pudo tomar el bloqueo de los archivos temporales"));
  return {};
}

std::size_t remove_stale_temps() {
  auto local = local_data_dir();
  if (!local) return 0;
  std::string self = owner_token(*local);
  if (self.empty()) return 0;  // without our own lock, another sweep could take ours
  int journal_dir = open_own_folder(*local / kJournalFolder, false);
  if (journal_dir < 0) return 0;
  int owners_dir = open_own_folder(*local / kOwnersFolder, false);
  if (owners_dir < 0) {
    ::close(journal_dir);
    return 0;
  }
  std::size_t removed = 0;
  {
    Owners owners(owners_dir, self);
    for (const auto& name : folder_names(journal_dir)) {
      if (!is_entry_name(name)) {
        // Not an entry of ours: it goes (a link goes as a link), and nothing it names.
        ::unlinkat(journal_dir, name.c_str(), 0);
        continue;
      }
      if (!owners.gone(name.substr(0, kTokenLength))) continue;
      auto text = read_entry(journal_dir, name.c_str());
      auto paths = text ? parse_entry(*text) : std::nullopt;
      if (!paths) {
        log::warn(kTarget, "temp journal entry dropped unread", {{"entry", name}});
      } else {
        // Last first: a folder's files before the folder.
        for (auto it = paths->rbegin(); it != paths->rend(); ++it)
          if (remove_listed(*it)) {
            ++removed;
            log::info(kTarget, "stale temp removed", {{"path", it->string()}});
          }
      }
      ::unlinkat(journal_dir, name.c_str(), 0);
    }
    // Lock files of instances that ended without entries left.
    for (const auto& name : folder_names(owners_dir))
      if (is_token(name)) (void)owners.gone(name);
  }
  ::close(owners_dir);
  ::close(journal_dir);
  return removed;
}

}  // namespace lumanto::core
