/*
 * Unpacks ZIP and gzip-compressed tar packages into a folder with libarchive, within limits on
 * bytes and entries. The plain extractors derive the limits from the package's size, the bounded
 * ones take them from the caller, and both end in extract_package, where a PackageFormat picks the
 * reader and the error texts. Each entry is counted, checked by type and name and given its path
 * by safe_archive_entry_path; files are then written by write_entry_data, which charges one Budget
 * for the whole package. The first failure stops the run and leaves what was already unpacked in
 * the target.
 */
#include "components/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace lumanto::components {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLinks = "Enlaces simbólicos rechazados en archivo";

// Frees the reader on every early return of extract_package; archive_read_free also closes the
// package.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

std::string reader_text(archive* a) {
  // libarchive gives null when it has no message, and a std::string must not be built from null.
  const char* e = archive_error_string(a);
  return e != nullptr ? std::string(e) : std::string("error desconocido");
}

CResult<void> make_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return cfail(ComponentError::io(ec));
  return {};
}

// What the entries of one archive may still write.
struct Budget {
  // used never passes limit, so the subtraction in take can't wrap, whereas used + bytes could.
  // With a limit of 100 and 70 used, 30 more fit; 31 are refused and used stays 70.
  std::uint64_t limit;
  std::uint64_t used = 0;
  // write_entry_data answers only a text; this flag lets extract_package tell a spent budget from
  // a failed write.
  bool exceeded = false;
  bool take(std::uint64_t bytes) {
    if (bytes > limit - used) {
      exceeded = true;
      return false;
    }
    used += bytes;
    return true;
  }
};

// An unreadable size counts as 0 and so gives the lowest limits; extract_package then reports a
// missing package when it opens it.
std::uint64_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

bool is_device_like(mode_t type) {
  return type == AE_IFCHR || type == AE_IFBLK || type == AE_IFIFO || type == AE_IFSOCK;
}

// Writes the data of the current entry to a new file at `dest`, holes of
// sparse entries skipped; the file ends up with the entry's full size.
// Answers the error text, or nothing.
std::optional<std::string> write_entry_data(archive* a, archive_entry* e, const fs::path& dest, mode_t mode,
                                            bool apply_header_times, Budget& budget) {
  // The declared size first: a file of it is written even from few bytes.
  const std::uint64_t declared =
      archive_entry_size_is_set(e) && archive_entry_size(e) > 0 ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
  if (!budget.take(declared)) return std::string("too large");
  // The highest end offset paid for so far, so that no byte is charged twice.
  std::uint64_t charged = declared;
  ::unlink(dest.c_str());
  // The old file was unlinked, so O_EXCL makes a new one and never writes through something
  // already at that name. A repeated entry replaces the earlier file. The mode stays private until
  // fchmod.
  int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return core::errno_text(errno);
  std::optional<std::string> failure;
  std::int64_t written = 0;
  const void* buf = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int r = archive_read_data_block(a, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    // Codes below ARCHIVE_WARN mean the read failed; a mere warning still delivers a block, which
    // is written.
    if (r < ARCHIVE_WARN) {
      failure = reader_text(a);
      break;
    }
    // A file that grows past its declared size is charged for the rest.
    const std::uint64_t end = static_cast<std::uint64_t>(std::max<la_int64_t>(offset, 0)) + size;
    // Holes count too, as the end includes the offset. With 100 bytes declared, a block ending at
    // 64 costs nothing and one ending at 128 costs 28 more.
    if (end > charged) {
      if (!budget.take(end - charged)) {
        failure = "too large";
        break;
      }
      charged = end;
    }
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < size) {
      // Writing at the block's offset leaves the holes unwritten; a short write goes on from done.
      ssize_t w = ::pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done));
      if (w < 0) {
        if (errno == EINTR) continue;
        failure = core::errno_text(errno);
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    // The break above leaves only the inner loop; this one stops reading the entry.
    if (failure) break;
    written += static_cast<std::int64_t>(size);
  }
  if (!failure && archive_entry_size_is_set(e)) {
    std::int64_t full = archive_entry_size(e);
    // A hole at the end delivers no block, so without this the file would be too short.
    if (::ftruncate(fd, full) != 0) failure = core::errno_text(errno);
  }
  // Executable bits travel with the file (never setuid, setgid or sticky);
  // a file without owner-write is made read-only.
  mode_t perms = 0644 | (mode & 0111);
  // For example, 0755 stays 0755, 0700 becomes 0744 and 0555 stays 0555.
  if ((mode & 0200) == 0) perms &= ~mode_t(0222);
  if (!failure && ::fchmod(fd, perms) != 0) failure = core::errno_text(errno);
  if (!failure && apply_header_times) {
    time_t t = archive_entry_mtime(e);
    if (t == 0) t = 1;
    // Access time, then modification time. They are set after the last write, which would
    // otherwise renew them.
    timespec times[2] = {{t, 0}, {t, 0}};
    if (::futimens(fd, times) != 0) failure = core::errno_text(errno);
  }
  // Closed on every path, but an earlier failure keeps its own text.
  if (::close(fd) != 0 && !failure) failure = core::errno_text(errno);
  (void)written;
  return failure;
}

}  // namespace

// Works on the text of the path alone and doesn't look at the disk. Backslashes turn into slashes
// first, so "..\x" is split and refused like "../x".
CResult<fs::path> safe_archive_entry_path(const fs::path& target, std::string_view name) {
  std::string n(name);
  std::replace(n.begin(), n.end(), '\\', '/');
  // A colon is refused anywhere in the name, so "a:b" fails just as "C:/x" does.
  if (!n.empty() && (n.front() == '/' || n.find(':') != std::string::npos))
    return cfail(ComponentError::validation("Ruta absoluta rechazada en archivo"));
  fs::path joined = target / fs::path(n);
  fs::path cleaned;
  // The walk covers the target's own parts too, so a target containing ".." is refused for every
  // entry.
  for (const auto& part : joined) {
    if (part == ".") continue;
    if (part == "..") return cfail(ComponentError::validation("Path traversal (..) rechazado"));
    cleaned /= part;
  }
  auto t = target.begin(), c = cleaned.begin();
  // The cleaned path must begin with all the target's parts, skipping the "." that the cleaning
  // dropped.
  for (; t != target.end(); ++t) {
    if (*t == "." || t->empty()) continue;
    if (c == cleaned.end() || *c != *t) return cfail(ComponentError::validation("Zip Slip rechazado"));
    ++c;
  }
  std::size_t lead = n.find_first_not_of('/');
  // An empty name gives the target itself.
  return lead == std::string::npos ? target : target / fs::path(n.substr(lead));
}

std::uint64_t unpacked_size_limit(std::uint64_t package_bytes) {
  constexpr std::uint64_t kFloor = 64ull << 20;
  constexpr std::uint64_t kRatio = 32;
  // Tested before multiplying, which could wrap round to a tiny limit. A package of 1 MiB gets the
  // floor of 64 MiB, one of 10 MiB gets 320 MiB; the two rules meet at 2 MiB.
  if (package_bytes > UINT64_MAX / kRatio) return UINT64_MAX;
  return std::max(kFloor, package_bytes * kRatio);
}

ComponentError unpacked_too_large(std::uint64_t limit) {
  // Rounds up to whole units of 1 MiB: a limit of 64 MiB and one byte is shown as 65.
  return ComponentError::validation("El paquete descomprimido pasa de " + std::to_string((limit >> 20) + ((limit & ((1u << 20) - 1)) != 0 ? 1 : 0)) +
                                    " MB, el límite para su tamaño; instalación rechazada");
}

std::uint64_t unpacked_entry_limit(std::uint64_t package_bytes) {
  constexpr std::uint64_t kFloor = 10000;
  constexpr std::uint64_t kPackageBytesPerEntry = 1024;
  // A package of 100 MiB may hold 102400 entries; below about 10 MB the floor of 10000 applies.
  return std::max(kFloor, package_bytes / kPackageBytesPerEntry);
}

UnpackLimits unpack_limits(std::uint64_t package_bytes) {
  return {unpacked_size_limit(package_bytes), unpacked_entry_limit(package_bytes)};
}

ComponentError too_many_entries(std::uint64_t limit) {
  return ComponentError::validation("El paquete tiene más de " + std::to_string(limit) +
                                    " entradas, el límite para su tamaño; instalación rechazada");
}

namespace {

// What tells the two formats apart: how they are read and their texts.
struct PackageFormat {
  bool zip;
  const char* open_error;
  const char* entry_error;
  const char* suspicious;
};
constexpr PackageFormat kZip{true, "ZIP inválido: ", "ZIP entry: ", "Entrada ZIP sospechosa rechazada"};
constexpr PackageFormat kTgz{false, "TGZ entry: ", "TGZ entry: ", "Entrada TGZ sospechosa rechazada"};

CResult<void> extract_package(const fs::path& package, const fs::path& target, UnpackLimits limits,
                              const PackageFormat& format) {
  Budget budget{limits.bytes};
  if (auto r = make_dirs(target); !r) return r;
  {
    // Opened once only to report a missing or unreadable package as a system error rather than as
    // an invalid archive.
    int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return cfail(ComponentError::io(core::errno_text(errno)));
    ::close(fd);
  }
  ArchivePtr a(archive_read_new());
  if (format.zip) {
    // The central directory decides the entries and their order.
    archive_read_support_format_zip_seekable(a.get());
    // Names without the UTF-8 flag are code page 437.
    archive_read_set_options(a.get(), "zip:hdrcharset=CP437");
  } else {
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_gnutar(a.get());
  }
  if (archive_read_open_filename(a.get(), package.c_str(), 32768) != ARCHIVE_OK)
    return cfail(ComponentError::msg(format.open_error + reader_text(a.get())));
  const std::string entry_error = format.entry_error;
  // The count rises before the test, so a limit of 10000 admits exactly 10000 entries, folders
  // included.
  for (std::uint64_t entries = 0;;) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return cfail(ComponentError::msg(entry_error + reader_text(a.get())));
    // Tens of thousands of empty entries pack into a few hundred kB: their
    // number is bound by the package's size as their bytes are.
    if (++entries > limits.entries) return cfail(too_many_entries(limits.entries));
    if (archive_entry_is_encrypted(e))
      return cfail(ComponentError::msg(entry_error + "entrada cifrada (no se admite contraseña)"));
    const char* raw = archive_entry_pathname_utf8(e);
    // The UTF-8 name is null when it can't be converted; a ZIP then falls back to the unconverted
    // name, while a TGZ fails.
    if (raw == nullptr && format.zip) raw = archive_entry_pathname(e);
    if (raw == nullptr)
      return cfail(ComponentError::msg(format.zip ? entry_error + "nombre ilegible" : "TGZ path: " + reader_text(a.get())));
    std::string name(raw);
    mode_t type = archive_entry_filetype(e);
    // A ZIP folder is its name's final "/", whatever else the entry says.
    if (format.zip && !name.empty() && name.back() == '/') {
      // This branch ends before the ".." test further down, so the path check alone guards folder
      // names here.
      auto w = safe_archive_entry_path(target, name);
      if (!w) return cfail(w.error());
      if (auto m = make_dirs(*w); !m) return m;
      continue;
    }
    // Paths are checked by name only, so a link unpacked earlier could lead a later entry outside
    // the target.
    if (type == AE_IFLNK || archive_entry_hardlink(e) != nullptr) return cfail(ComponentError::validation(kLinks));
    // Done before the tests below, so a TGZ name ending in a backslash also counts as a folder.
    if (!format.zip) std::replace(name.begin(), name.end(), '\\', '/');
    // Stricter than the path check: ".." is refused anywhere, even in "a..b".
    if (name.find("..") != std::string::npos || is_device_like(type))
      return cfail(ComponentError::validation(format.suspicious));
    auto w = safe_archive_entry_path(target, name);
    if (!w) return cfail(w.error());
    if (type == AE_IFDIR || (!name.empty() && name.back() == '/')) {
      if (auto m = make_dirs(*w); !m) return m;
      continue;
    }
    // A package may list a file without listing its folders.
    if (auto m = make_dirs(w->parent_path()); !m) return m;
    mode_t mode = archive_entry_perm(e);
    // ZIP packages carry no reliable mode or times; only their execute bits
    // are kept.
    if (format.zip) mode = (mode & 0111) | 0644;
    if (auto why = write_entry_data(a.get(), e, *w, mode, !format.zip, budget)) {
      // Tested first, because "too large" is only an internal text and the user gets the message
      // with the limit.
      if (budget.exceeded) return cfail(unpacked_too_large(limits.bytes));
      return cfail(format.zip ? ComponentError::io(*why) : ComponentError::msg("Extraer TGZ: " + *why));
    }
  }
  return {};
}

}  // namespace

CResult<void> extract_zip_archive(const fs::path& package, const fs::path& target) {
  return extract_zip_archive_bounded(package, target, unpack_limits(file_size_or_zero(package)));
}

CResult<void> extract_tgz_archive(const fs::path& package, const fs::path& target) {
  return extract_tgz_archive_bounded(package, target, unpack_limits(file_size_or_zero(package)));
}

CResult<void> extract_zip_archive_bounded(const fs::path& package, const fs::path& target, UnpackLimits limits) {
  return extract_package(package, target, limits, kZip);
}

CResult<void> extract_tgz_archive_bounded(const fs::path& package, const fs::path& target, UnpackLimits limits) {
  return extract_package(package, target, limits, kTgz);
}

}  // namespace lumanto::components
