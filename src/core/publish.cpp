/*
 * Puts results into a folder through a descriptor held on it, and takes them back by device and
 * inode. A publish call ends up with a Written: the finished file itself when it shares the
 * target's file system, else a new file filled and synced beside the target. settle then picks
 * replacing or numbering from the rule, sets the mode, has put link or rename the file into place,
 * and compares what the name holds with what was written. Staging lends a private folder when a
 * file needs a name on the way. The target's descriptor must outlive the Written, because Staging
 * cleans up through it.
 */
#include "core/publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/folders.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScratchFolder = "scratch";
// A name another program swapped in before the check after the rename.
constexpr std::string_view kNotWritten = "El archivo guardado fue sustituido por otro mientras se guardaba.";

AppError errno_error(int err) { return AppError::io(std::error_code(err, std::generic_category())); }

// Sole owner of a descriptor, with -1 for none. Move assignment swaps, so the descriptor held
// before is closed when the moved-from object dies; for a temporary that is the end of the
// statement.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Inode numbers are unique only within one file system, so the device has to match too.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// 0666 less the umask, read without changing it (umask() would, for every thread).
mode_t new_file_mode() {
  // Stands when the status file can't be read or has no usable Umask line.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Umask:")) {
      try {
        // Base 8, after the six characters of the label: "0022" gives 022, and 0666 & ~022 is
        // 0644.
        mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      } catch (...) {
      }
      break;
    }
  return 0666 & ~mask & 07777;
}

// The scratch folder: ours, not a link, only ours to write.
Result<fs::path> scratch_root() {
  auto local = local_data_dir();
  if (!local) return fail(local.error());
  fs::path root = *local / kScratchFolder;
  ::mkdir(root.c_str(), 0700);
  // The mkdir result isn't needed: an existing folder is the usual case, and any real failure
  // shows here. O_NOFOLLOW refuses a link in the folder's place, and the checks below look at the
  // opened folder rather than at its name.
  Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return fail(errno_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno_error(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return fail(errno_error(EPERM));
  // Takes away group and other access by descriptor: 0755 & 077 is 055, not zero, so the folder
  // becomes 0700.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return fail(errno_error(errno));
  return root;
}

// Copies from the current offset to the end; 0 or the errno. A read or write interrupted by a
// signal is tried again.
int copy_bytes(int in, int out) {
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // write may take fewer bytes than asked, so the rest of the block is offered again from where
    // it stopped.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

// The view shrinks by what each write took, so a short write goes on with the remainder. Empty
// input writes nothing and gives 0.
int write_bytes(int out, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(out, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return 0;
}

// A rename that never replaces; 0 or the errno (EEXIST when taken).
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors lead to the fallback; another one, EEXIST among them, is the real answer
  // and goes back to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link never replaces either.
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  ::unlinkat(from_dir, from, 0);
  return 0;
}

// A private folder made in the target folder for the moment a copy needs a
// name there: 0700 and held by its descriptor, so nobody else can put
// anything in it whatever becomes of its name. It goes when dropped.
class Staging {
 public:
  // A temp name, so that a sweep after a kill takes the file with its folder.
  static constexpr const char* kFile = ".lm-0staging";

  // The folder is made by path but opened relative to the held descriptor, so the two may disagree
  // if the path has come to lead elsewhere. Only a real folder of this user with no group or other
  // access is accepted; otherwise another one is made, up to eight times.
  static Result<Staging> make(int dir, const fs::path& dir_path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      auto made = create_temp_folder_in(dir_path);
      if (!made) return fail(made.error());
      // Takes the path over at once, so that the destructor runs forget_temp for it on a failed
      // attempt as well.
      Staging staging(dir, *made);
      staging.fd_ = Fd(::openat(dir, made->filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (staging.fd_.ok() && ::fstat(staging.fd_.get(), &staging.st_) == 0 && S_ISDIR(staging.st_.st_mode) &&
          staging.st_.st_uid == ::geteuid() && (staging.st_.st_mode & 077) == 0)
        return staging;
      // Without a descriptor the destructor skips both removals.
      staging.fd_ = Fd();  // not the folder made: its name is left alone
    }
    return fail(AppError::io(kNotWritten));
  }

  // The emptied path tells the moved-from object's destructor that it has nothing left to clean
  // up.
  Staging(Staging&& o) noexcept
      : parent_(o.parent_), path_(std::exchange(o.path_, {})), fd_(std::move(o.fd_)), st_(o.st_) {}
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (path_.empty()) return;
    // The file goes first, since only an empty folder can be removed. After a successful rename it
    // is already gone and the unlink finds nothing.
    if (fd_.ok()) {
      ::unlinkat(fd_.get(), kFile, 0);
      struct stat now {};
      const std::string name = path_.filename().string();
      // The name is removed only while it still leads to the folder recorded in st_, so a folder
      // put there since is left alone.
      if (::fstatat(parent_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(now.st_mode) && same_file(now, st_))
        ::unlinkat(parent_, name.c_str(), AT_REMOVEDIR);
    }
    forget_temp(path_);
  }

  int fd() const { return fd_.get(); }

 private:
  Staging(int parent, fs::path path) : parent_(parent), path_(std::move(path)) {}
  // Borrowed, not owned: it must stay open until this object is destroyed.
  int parent_;
  fs::path path_;
  Fd fd_;
  struct stat st_ {};
};

// The written file on its way to its name: its descriptor, and where it is
// renamed from when it has a name (our scratch folder, or a staging folder).
struct Written {
  Fd fd;
  // Taken from the open descriptor before the file gets its final name; settle compares the name
  // against it.
  struct stat st {};
  // A plain copy of the number owned by from_dir_fd or staging. It survives a move of the struct,
  // since the descriptor changes owner but keeps its number.
  int from_dir = -1;
  std::string from_name;
  Fd from_dir_fd;
  bool unnamed = false;  // O_TMPFILE: linked in by its descriptor
  std::optional<Staging> staging;
};

// Linking through this path with AT_SYMLINK_FOLLOW reaches the open file itself, which is how a
// file without a name can be given one.
std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives an unnamed file its name in a staging folder beside the target.
int stage(Written& w, int dir, const fs::path& dir_path) {
  auto staging = Staging::make(dir, dir_path);
  // Callers expect an errno here, so the staging error is reduced to EACCES.
  if (!staging) return EACCES;
  // emplace constructs the object in place; Staging can't be move-assigned.
  w.staging.emplace(std::move(*staging));
  if (::linkat(AT_FDCWD, proc_fd_path(w.fd.get()).c_str(), w.staging->fd(), Staging::kFile, AT_SYMLINK_FOLLOW) != 0)
    return errno;
  // From here on the file has a name, so put goes on with a rename instead of another link.
  w.unnamed = false;
  w.from_dir = w.staging->fd();
  w.from_name = Staging::kFile;
  return 0;
}

// Puts the written file at `name` in `dir`; 0 or the errno (EEXIST: taken).
int put(Written& w, int dir, const fs::path& dir_path, const std::string& name, bool replace) {
  if (w.unnamed) {
    // The shortest way: the complete file appears under its name in one step, with no staging
    // folder.
    if (::linkat(AT_FDCWD, proc_fd_path(w.fd.get()).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // When replacing isn't allowed, EEXIST goes back to settle, which tries the next number while
    // the file is still unnamed.
    if (errno != EEXIST || !replace) return errno;
    // linkat never replaces: the file takes a name of its own first.
    if (int err = stage(w, dir, dir_path); err != 0) return err;
  }
  // A rename within one file system swaps the old file for the new in one step, so the name isn't
  // missing in between.
  if (replace) return ::renameat(w.from_dir, w.from_name.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
  return rename_no_replace(w.from_dir, w.from_name.c_str(), dir, name.c_str());
}

// Attempt 1 is the wanted name itself; numbers start to show at 2.
std::string numbered(const std::string& wanted, int n) {
  if (n == 1) return wanted;
  return numbered_name(fs::path(wanted), n).string();
}

// Reservation acts as Replace while the reserved file is untouched, and as FreeName otherwise.
enum class Rule { Replace, FreeName, Reservation };

// Holds references and a borrowed descriptor: the path, name and folder must live until settle
// returns.
struct Place {
  int dir;
  const fs::path& dir_path;
  const std::string& name;
};

// Names the written file by `rule`, then checks that the name holds it.
Result<Published> settle(Written& w, const Place& at, Rule rule, std::optional<mode_t> mode, FileId reservation = {}) {
  struct stat old {};
  // A link at the name is looked at, not followed, and doesn't count as a regular file, so it
  // passes on no owner or mode.
  const bool old_regular =
      ::fstatat(at.dir, at.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  bool replace = rule == Rule::Replace;
  if (rule == Rule::Reservation)
    replace = old_regular && old.st_size == 0 && old.st_dev == reservation.device && old.st_ino == reservation.inode;
  if (replace && old_regular && rule == Rule::Replace) {
    // The replaced file's owner first: a change of owner clears set-id bits.
    if (old.st_uid != w.st.st_uid || old.st_gid != w.st.st_gid) (void)::fchown(w.fd.get(), old.st_uid, old.st_gid);
    // The mode is set before the file gets its final name, so it appears there with its final
    // permissions. The mask drops the file type bits: 0100640 becomes 0640. A mode given by the
    // caller wins.
    if (::fchmod(w.fd.get(), mode ? *mode : old.st_mode & 07777) != 0) return fail(errno_error(errno));
  } else if (::fchmod(w.fd.get(), mode ? *mode : new_file_mode()) != 0) {
    return fail(errno_error(errno));
  }
  std::string placed;
  if (replace) {
    if (int err = put(w, at.dir, at.dir_path, at.name, true); err != 0) return fail(errno_error(err));
    placed = at.name;
  } else {
    // No check for a free name comes first: the attempt itself takes the name or answers EEXIST,
    // so two writers can't both win it. With "a.txt" taken, n = 2 tries the first numbered name.
    // Any other error ends the search.
    for (int n = 1; n <= 9999 && placed.empty(); ++n) {
      std::string candidate = numbered(at.name, n);
      int err = put(w, at.dir, at.dir_path, candidate, false);
      if (err == 0) placed = candidate;
      else if (err != EEXIST) return fail(errno_error(err));
    }
    // All 9999 candidates were taken.
    if (placed.empty()) return fail(errno_error(EEXIST));
  }
  ::fsync(at.dir);
  struct stat now {};
  // Looks the name up in the same held folder and without following a link, so a link to the
  // written file fails too.
  if (::fstatat(at.dir, placed.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
      !same_file(now, w.st))
    return fail(AppError::io(kNotWritten));
  return Published{at.dir_path / placed, FileId{w.st.st_dev, w.st.st_ino}};
}

// A bare "a.txt" has an empty parent, which open would reject; "." stands for the current folder.
fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// A new file to fill for `dir`: unnamed where the file system has them,
// else in a staging folder beside the target.
Result<Written> new_written(int dir, const fs::path& dir_path) {
  Written w;
  // Opened 0600, so others can't open it while it is being filled; settle sets the final mode.
  w.fd = Fd(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (w.fd.ok()) {
    w.unnamed = true;
  } else {
    // These errors say that unnamed files aren't supported here. Others, such as a full disk or no
    // permission, would hit a staging folder as well and are reported.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno_error(errno));
    auto staging = Staging::make(dir, dir_path);
    if (!staging) return fail(staging.error());
    w.staging.emplace(std::move(*staging));
    // O_EXCL makes sure that the file is new.
    w.fd = Fd(::openat(w.staging->fd(), Staging::kFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!w.fd.ok()) return fail(errno_error(errno));
    w.from_dir = w.staging->fd();
    w.from_name = Staging::kFile;
  }
  if (::fstat(w.fd.get(), &w.st) != 0) return fail(errno_error(errno));
  return w;
}

// Fills a new file for `dir` by `fill` (0 or an errno) and syncs it.
template <class Fill>
Result<Written> filled(int dir, const fs::path& dir_path, Fill fill) {
  auto w = new_written(dir, dir_path);
  if (!w) return w;
  int err = fill(w->fd.get());
  // The contents are synced before the file gets its final name, so that after a crash the name
  // doesn't lead to data that was never stored.
  if (err == 0 && ::fsync(w->fd.get()) != 0) err = errno;
  // Dropping w cleans up: an unnamed file vanishes with its last descriptor, and a staging folder
  // removes its file and itself.
  if (err != 0) return fail(errno_error(err));
  return w;
}

// Chooses between renaming and copying. The source folder is held open, so the rename starts from
// the folder in which the file was checked, and a link in the file's place is refused.
Result<Published> publish_finished(const fs::path& finished, const Place& at, Rule rule, std::optional<mode_t> mode,
                                   FileId reservation = {}) {
  Fd from_dir(::open(folder_of(finished).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!from_dir.ok()) return fail(errno_error(errno));
  Fd source(::openat(from_dir.get(), finished.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source.ok()) return fail(errno_error(errno));
  struct stat st {}, dir_st {};
  if (::fstat(source.get(), &st) != 0 || ::fstat(at.dir, &dir_st) != 0) return fail(errno_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(errno_error(EINVAL));
  // A rename can't cross file systems, so only a file on the target's device is moved as it is;
  // otherwise its bytes are copied and `finished` stays.
  if (st.st_dev == dir_st.st_dev) {
    Written w;
    w.fd = std::move(source);
    w.st = st;
    w.from_dir_fd = std::move(from_dir);
    w.from_dir = w.from_dir_fd.get();
    w.from_name = finished.filename().string();
    return settle(w, at, rule, mode, reservation);
  }
  auto w = filled(at.dir, at.dir_path, [&](int out) { return copy_bytes(source.get(), out); });
  if (!w) return fail(w.error());
  return settle(*w, at, rule, mode, reservation);
}

// Reservation has no counterpart in OnTaken: it needs a FileId, which publish_over_reservation
// supplies.
Rule rule_of(OnTaken on_taken) { return on_taken == OnTaken::Replace ? Rule::Replace : Rule::FreeName; }

}  // namespace

// Anything but a regular file, such as a folder or a pipe, gives EINVAL.
Result<FileId> file_id_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(errno_error(EINVAL));
  return FileId{st.st_dev, st.st_ino};
}

// The descriptor from creating the file is closed at once; the caller gets the path and opens it
// itself.
Result<fs::path> scratch_file() {
  auto root = scratch_root();
  if (!root) return fail(root.error());
  auto temp = create_temp_sibling(*root / "file", 0600);
  if (!temp) return fail(temp.error());
  ::close(temp->fd);
  return temp->path;
}

Result<fs::path> create_scratch_folder() {
  auto root = scratch_root();
  if (!root) return fail(root.error());
  return create_temp_folder_in(*root);
}

// Leaves -1 behind, so that only one of the two objects closes the descriptor.
OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(path_, other.path_);
  return *this;
}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Unlike open_held, this follows a link and doesn't ask who owns the folder, since the user chose
// the path. An empty path means the current folder.
Result<OutputFolder> OutputFolder::open(const fs::path& folder) {
  const fs::path path = folder.empty() ? fs::path(".") : folder;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(errno));
  return OutputFolder(fd, path);
}

namespace {
// With `fresh` an existing name is an error; without it EEXIST is fine and open_held decides
// whether the folder will do. Making and opening both go through the held parent, so they act in
// the same folder.
Result<OutputFolder> hold_named(const fs::path& parent, const std::string& name, bool fresh) {
  auto held = OutputFolder::open(parent);
  if (!held) return fail(held.error());
  if (::mkdirat(held->fd(), name.c_str(), 0777) != 0 && (fresh || errno != EEXIST)) return fail(errno_error(errno));
  return OutputFolder::open_held(*held, name);
}
}  // namespace

Result<OutputFolder> OutputFolder::make_new(const fs::path& parent, const std::string& name) {
  return hold_named(parent, name, true);
}

Result<OutputFolder> OutputFolder::open_named(const fs::path& parent, const std::string& name) {
  return hold_named(parent, name, false);
}

Result<OutputFolder> OutputFolder::open_held(const OutputFolder& parent, const std::string& name) {
  int fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(errno));
  // Owns the descriptor before the checks, so that a failing one closes it on return.
  OutputFolder held(fd, parent.path() / name);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno_error(errno));
  // Asked of the open folder, so the answer holds for the folder that is returned, whatever its
  // name leads to later.
  if (st.st_uid != ::geteuid()) return fail(errno_error(EPERM));
  return held;
}

Result<Published> publish_file(const fs::path& finished, const fs::path& target, OnTaken on_taken,
                               std::optional<mode_t> mode) {
  auto folder = OutputFolder::open(folder_of(target));
  if (!folder) return fail(folder.error());
  const std::string name = target.filename().string();
  return publish_finished(finished, Place{folder->fd(), folder->path(), name}, rule_of(on_taken), mode);
}

Result<Published> publish_file(const fs::path& finished, const OutputFolder& folder, const std::string& name,
                               OnTaken on_taken) {
  return publish_finished(finished, Place{folder.fd(), folder.path(), name}, rule_of(on_taken), std::nullopt);
}

// The identity is compared in settle, just before the file is put in place. If the user has
// written to the reserved file, its size is no longer 0 and the result gets a numbered name.
Result<Published> publish_over_reservation(const fs::path& finished, const fs::path& reserved, FileId reservation) {
  auto folder = OutputFolder::open(folder_of(reserved));
  if (!folder) return fail(folder.error());
  const std::string name = reserved.filename().string();
  return publish_finished(finished, Place{folder->fd(), folder->path(), name}, Rule::Reservation, std::nullopt,
                          reservation);
}

// Copies even on the same file system, where publish_file would rename the source away. A link
// given as the source is followed to its file.
Result<Published> publish_copy(const fs::path& source, const fs::path& target, OnTaken on_taken) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return fail(errno_error(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(errno_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(errno_error(EINVAL));
  auto folder = OutputFolder::open(folder_of(target));
  if (!folder) return fail(folder.error());
  auto w = filled(folder->fd(), folder->path(), [&](int out) { return copy_bytes(in.get(), out); });
  if (!w) return fail(w.error());
  const std::string name = target.filename().string();
  return settle(*w, Place{folder->fd(), folder->path(), name}, rule_of(on_taken), std::nullopt);
}

// Needs no scratch file: the bytes go straight into the new file, which gets its name only once
// they are written and synced.
Result<Published> publish_bytes(std::string_view bytes, const fs::path& target, OnTaken on_taken,
                                std::optional<mode_t> mode) {
  auto folder = OutputFolder::open(folder_of(target));
  if (!folder) return fail(folder.error());
  auto w = filled(folder->fd(), folder->path(), [&](int out) { return write_bytes(out, bytes); });
  if (!w) return fail(w.error());
  const std::string name = target.filename().string();
  return settle(*w, Place{folder->fd(), folder->path(), name}, rule_of(on_taken), mode);
}

// Failures of any kind give false, including a name that is already gone.
bool take_back(const fs::path& path, FileId id, bool only_if_empty) {
  Fd dir(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return false;
  const std::string name = path.filename().string();
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  // A file saved anew under this name usually has another inode and is kept; `only_if_empty` also
  // spares the same file once something was written into it.
  if (st.st_dev != id.device || st.st_ino != id.inode || (only_if_empty && st.st_size != 0)) return false;
  return ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

std::optional<std::uint64_t> free_bytes(const fs::path& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  // Widened before multiplying, so the product is computed in 64 bits: 1000 free blocks of 4096
  // bytes give 4096000.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace lumanto::core
