/*
 * Turns a package file into files in an install folder and returns the path of its executable.
 * component_install_dir checks the id and version and creates the folder that the two install
 * functions fill. An archive passes through extraction, an entrypoint search, the swap and a
 * second search; a raw file is copied under a temporary name and renamed. The only state is on
 * disk, and the staging and backup names follow from the install folder alone, so two installs
 * into one folder must not overlap.
 */
#include "components/install_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/folders.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "core/uuid.h"

namespace lumanto::components {

namespace fs = std::filesystem;

namespace {

// Depth-first and blind to ASCII case. The start folder is level 0 and folders down to level 6 are
// read, which also ends a loop of directory links. An unreadable folder counts as holding no
// match; between two matches the directory order decides.
std::optional<fs::path> search_tree(const fs::path& folder, std::string_view name, int level) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code st;
    bool dir = it->is_directory(st);
    if (st) continue;
    if (!dir) {
      if (is_existing_file(it->path()) && core::iequals_ascii(core::lossy_path_text(it->path().filename()), name))
        return it->path();
    } else if (level < 6) {
      if (auto hit = search_tree(it->path(), name, level + 1)) return hit;
    }
  }
  return std::nullopt;
}

}  // namespace

CResult<void> check_path_component(std::string_view what, std::string_view v) {
  // The explicit length 3 keeps the NUL in the set of refused characters. "1.2.3" passes, while
  // "a/b" and ".." do not.
  if (v.empty() || v == "." || v == ".." || v.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return cfail(ComponentError::validation(std::string(what) + " inválido para una carpeta: «" + core::to_utf8_lossy(v) + "»"));
  return {};
}

core::Result<fs::path> component_install_dir(std::string_view component_id, std::string_view version) {
  for (auto [what, v] : {std::pair{"Componente", component_id}, std::pair{"Versión", version}})
    if (auto ok = check_path_component(what, v); !ok) return core::fail(core::AppError::validation(ok.error().text()));
  auto root = core::components_dir();
  if (!root) return core::fail(root.error());
  fs::path dir = *root / fs::path(std::string(component_id)) / fs::path(std::string(version)) / kPlatformFolder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return core::fail(core::AppError::io(ec));
  return dir;
}

// The platform folder has no dot in its name, so "linux-x86_64" becomes "linux-x86_64.staging"
// beside it, and the later move is a plain rename.
fs::path staging_dir_of(const fs::path& d) {
  fs::path s = d;
  return s.replace_extension("staging");
}
fs::path backup_dir_of(const fs::path& d) {
  fs::path b = d;
  return b.replace_extension("bak");
}

// The literal path wins. The search then covers archives that wrap their files in a folder: "tool"
// is found at "pkg/bin/tool".
CResult<fs::path> find_entrypoint(const fs::path& folder, std::string_view entrypoint) {
  fs::path direct = folder / fs::path(std::string(entrypoint));
  if (is_existing_file(direct)) return direct;
  if (auto hit = search_tree(folder, entrypoint, 0)) return *hit;
  return cfail(ComponentError::validation("Entrypoint no encontrado: " + std::string(entrypoint)));
}

CResult<void> swap_into_place(const fs::path& s, const fs::path& d) {
  std::error_code ec;
  if (fs::exists(d, ec)) {
    fs::path b = backup_dir_of(d);
    // Renaming a folder onto a non-empty one fails, so an older backup has to go first.
    remove_path_quietly(b);
    fs::rename(d, b, ec);
    std::error_code move;
    fs::rename(s, d, move);
    if (move) {
      std::error_code back;
      fs::rename(b, d, back);
      return cfail(ComponentError::msg("Install move failed: " + move.message()));
    }
    remove_path_quietly(b);
    return {};
  }
  fs::create_directories(d.parent_path(), ec);
  if (ec) return cfail(ComponentError::io(ec));
  fs::rename(s, d, ec);
  if (ec) return cfail(ComponentError::io(ec));
  return {};
}

CResult<fs::path> install_via_staging(const fs::path& package, const fs::path& d, std::string_view entrypoint,
                                      const Extractor& extract) {
  fs::path s = staging_dir_of(d);
  remove_path_quietly(s);
  std::error_code ec;
  fs::create_directories(s, ec);
  if (ec) return cfail(ComponentError::io(ec));
  if (auto r = extract(package, s); !r) {
    // What a refused package left (up to its limit) goes at once.
    remove_path_quietly(s);
    return cfail(r.error());
  }
  // Checked before the swap, so a package without its entrypoint leaves the current install
  // untouched.
  if (auto found = find_entrypoint(s, entrypoint); !found) return cfail(found.error());
  if (auto r = swap_into_place(s, d); !r) return cfail(r.error());
  // The path found before the swap pointed into the staging folder, which the rename has moved
  // away.
  auto exe = find_entrypoint(d, entrypoint);
  if (!exe) return exe;
  if (auto r = make_executable(*exe); !r) return cfail(r.error());
  return exe;
}

CResult<fs::path> install_raw_component(const fs::path& package, const fs::path& d, std::string_view entrypoint) {
  if (auto ok = check_path_component("Entrypoint", entrypoint); !ok) return cfail(ok.error());
  std::error_code ec;
  fs::create_directories(d, ec);
  if (ec) return cfail(ComponentError::io(ec));
  fs::path dest = d / fs::path(std::string(entrypoint));
  // Copied beside the old file and renamed over it, so that a failed copy
  // keeps the old program.
  fs::path tmp = d / ("." + std::string(entrypoint) + "." + core::uuid_v4() + ".tmp");
  fs::copy_file(package, tmp, fs::copy_options::overwrite_existing, ec);
  // The mode is set before the rename, so the program never appears under its final name without
  // execute permission.
  if (!ec) fs::permissions(tmp, fs::perms(0755), ec);
  if (!ec) fs::rename(tmp, dest, ec);
  if (ec) {
    remove_path_quietly(tmp);
    return cfail(ComponentError::io(ec));
  }
  return dest;
}

CResult<void> make_executable(const fs::path& file) {
  if (::chmod(file.c_str(), 0755) != 0) return cfail(ComponentError::io(core::errno_text(errno)));
  return {};
}

void remove_path_quietly(const fs::path& path) {
  std::error_code ec;
  // The link itself is examined, not its target, so a symlink is unlinked and what it points to
  // stays.
  auto st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return;
  if (!fs::is_directory(st)) {
    fs::remove(path, ec);
    return;
  }
  if (fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  // Folders without write permission block the removal of their entries.
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code st2;
    // This runs before the iterator descends, so the folder can be entered next. Links are left
    // out because chmod would change their target.
    if (it->is_directory(st2) && !it->is_symlink(st2)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path.c_str(), 0700);
  fs::remove_all(path, ec);
}

}  // namespace lumanto::components
