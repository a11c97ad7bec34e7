#include "core/secrets.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/stored_file.h"
#include "core/text.h"
#include "platform/sealing.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {

Result<fs::path> secret_path(std::string_view name) {
  // Names are the host's own constants; anything else is a bug, not a path.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return fail(AppError::validation("nombre de secreto no válido"));
  auto path = secure_file_path(name);
  if (!path) return path;
  if (auto r = ensure_private_dir(path->parent_path()); !r) return fail(r.error());
  return path;
}

// Where older builds kept the named file; nothing is made.
std::optional<fs::path> legacy_secret_path(std::string_view name) {
  auto local = local_data_path();
  if (!local) return std::nullopt;
  return *local / "secure" / name;
}

// A sealed file is small: anything else under its name (a FIFO, a link, a
// huge file) is no secret of ours and reads as missing.
constexpr std::uint64_t kMaxSealedFileBytes = 1 << 20;

platform::KeyPlace master_key_place() {
  return {master_key_path(), [](const fs::path& dir) { return ensure_private_dir(dir).has_value(); }};
}

}  // namespace

fs::path master_key_path() {
  // Made, with its private folder, only when a key is created.
  auto local = local_data_path();
  if (!local) return {};
  return *local / "keyring" / "master.key";
}

Result<std::string> dpapi_protect(std::string_view plain) {
  auto sealed = platform::seal(master_key_place(), plain);
  if (!sealed) return fail(AppError::msg("DPAPI CryptProtectData falló"));
  return std::move(*sealed);
}

Result<std::string> dpapi_unprotect(std::string_view sealed) {
  auto plain = platform::unseal(master_key_place(), sealed);
  if (!plain) return fail(AppError::msg("DPAPI CryptUnprotectData falló"));
  return std::move(*plain);
}

Result<void> write_sealed_file(const fs::path& path, std::string_view sealed) {
  if (auto r = ensure_private_dir(path.parent_path()); !r) return r;
  return write_file_atomic(path, sealed, 0600);
}

Result<std::optional<std::string>> read_secret_file(std::string_view name) {
  auto path = secret_path(name);
  if (!path) return fail(path.error());
  auto bytes = read_stored_file(*path, kMaxSealedFileBytes);
  if (!bytes && bytes.error().problem == StoredFileProblem::Missing) {
    if (auto legacy = legacy_secret_path(name)) {
      *path = *legacy;
      bytes = read_stored_file(*path, kMaxSealedFileBytes);
    }
  }
  if (!bytes) {
    if (bytes.error().problem == StoredFileProblem::Unreadable) return fail(AppError::io(bytes.error().text));
    return std::optional<std::string>();
  }
  auto plain = dpapi_unprotect(*bytes);
  if (!plain) {
    // Sealed under a master key that is gone: it can never open again, so it
    // is set aside and reported missing (the user signs in again).
    fs::path aside = *path;
    aside += ".unreadable";
    std::error_code ec;
    fs::rename(*path, aside, ec);
    return std::optional<std::string>();
  }
  if (!is_valid_utf8(*plain)) return fail(AppError::msg("secret utf8"));
  return std::optional<std::string>(std::move(*plain));
}

Result<void> write_secret_file(std::string_view name, std::string_view text) {
  auto sealed = dpapi_protect(text);
  if (!sealed) return fail(sealed.error());
  auto path = secret_path(name);
  if (!path) return fail(path.error());
  if (auto written = write_sealed_file(*path, *sealed); !written) return written;
  // The older copy would otherwise come back after a delete.
  if (auto legacy = legacy_secret_path(name)) {
    std::error_code ec;
    fs::remove(*legacy, ec);
  }
  return {};
}

Result<void> delete_secret_file(std::string_view name) {
  auto path = secret_path(name);
  if (!path) return fail(path.error());
  std::error_code ec;
  fs::remove(*path, ec);
  if (auto legacy = legacy_secret_path(name)) fs::remove(*legacy, ec);
  return {};
}

}  // namespace lumanto::core
