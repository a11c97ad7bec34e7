/*
 * Installs an NSIS package by unpacking it with 7-Zip instead of running it. The files go to a
 * staging folder whose size is watched during and after unpacking. The tree is then checked for
 * links and special files and for the entrypoint, and only after that swapped into the install
 * folder. Failures before the swap return without this code having touched the install folder.
 */
#include "components/nsis.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "components/archive.h"
#include "components/install_layout.h"
#include "components/system_search.h"
#include "components/verifier.h"
#include "core/process.h"
#include "core/text.h"

namespace lumanto::components {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 7-Zip picks the format by content, so its output is held to the archive
// rules as well: no links, no devices.
CResult<void> check_unpacked_tree(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // lstat reports the link itself, not its target. A link count above 1 reveals a hard link, but
    // only for regular files, since folders commonly have more than one.
    if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1))
      return cfail(ComponentError::validation("Enlaces simbólicos rechazados en archivo"));
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return cfail(ComponentError::validation("Entrada sospechosa rechazada en el instalador"));
  }
  return {};
}

// The bytes below `root`, counted up to just past `limit`.
std::uint64_t tree_bytes(const fs::path& root, std::uint64_t limit) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    total += static_cast<std::uint64_t>(st.st_size);
    // Callers only ask whether the limit was passed, so the walk can stop early: with a limit of
    // 100 and files of 60, 60 and 500 bytes met in that order, it returns 120.
    if (total > limit) break;
  }
  return total;
}

}  // namespace

std::vector<fs::path> seven_zip_candidates() {
  std::vector<fs::path> out;
  std::error_code ec;
  // This link names the running program's own file. If it cannot be read, only the paths under the
  // search root remain.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) {
    fs::path dir = self.parent_path();
    out.push_back(dir / "resources/tools/7zip/7zz");
    out.push_back(dir / "tools/7zip/7zz");
    out.push_back(dir / "7zz");
    out.push_back(dir / "resources/resources/tools/7zip/7zz");
  }
  fs::path root = search_root();
  out.push_back(root / "usr/bin/7zz");
  out.push_back(root / "usr/local/bin/7zz");
  return out;
}

CResult<fs::path> install_nsis_component(const fs::path& installer, const fs::path& d, std::string_view entrypoint,
                                         std::optional<std::uint64_t> max_unpacked_bytes) {
  std::uint64_t limit = max_unpacked_bytes.value_or(0);
  if (!max_unpacked_bytes) {
    std::error_code size_ec;
    auto bytes = fs::file_size(installer, size_ec);
    limit = unpacked_size_limit(size_ec ? 0 : bytes);
  }
  std::optional<fs::path> seven;
  for (const auto& c : seven_zip_candidates())
    if (is_existing_file(c)) {
      seven = c;
      break;
    }
  if (!seven) return cfail(ComponentError::msg("No se encontró 7-Zip embebido (7zz) para instalar componentes NSIS"));

  fs::path s = staging_dir_of(d);
  // Files left by an earlier attempt would otherwise count towards the limit and be installed with
  // the new ones.
  remove_path_quietly(s);
  std::error_code ec;
  fs::create_directories(s, ec);
  if (ec) return cfail(ComponentError::io(ec));

  core::ProcessOptions cmd = external_tool_command(*seven);
  cmd.working_dir = seven->parent_path();
  // "x" keeps the folder structure, "-y" answers prompts, and "-o" takes its folder without a
  // space. The paths are made absolute because the tool runs in its own folder, where relative
  // ones would point elsewhere.
  cmd.args = {"x", "-y", "-o" + fs::absolute(s).string(), fs::absolute(installer).string()};
  // Generous, but a hung unpacker must not hold the job for ever.
  cmd.timeout = 10min;
  // The staging folder is measured while 7-Zip writes: a bomb is stopped
  // soon after it passes the limit.
  bool too_large = false;
  auto last_look = std::chrono::steady_clock::now();
  // Walking the tree is costly, so calls within 200 ms of the last look return false without
  // measuring.
  cmd.cancelled = [&] {
    auto now = std::chrono::steady_clock::now();
    if (now - last_look < 200ms) return false;
    last_look = now;
    too_large = tree_bytes(s, limit) > limit;
    return too_large;
  };
  auto run = core::run_process(cmd);
  // An unpack that ends between two looks, say after 150 ms, has not been measured yet, so the
  // finished tree is measured once more.
  if (run && !too_large && run->exit_code == 0 && tree_bytes(s, limit) > limit) too_large = true;
  // Tested before the run's own result, so that a stop for size is not reported as a 7-Zip
  // failure.
  if (too_large) {
    remove_path_quietly(s);
    return cfail(unpacked_too_large(limit));
  }
  if (!run)
    return cfail(ComponentError::msg("No se pudo ejecutar 7-Zip para extraer el instalador: " + run.error().text()));
  if (run->exit_code != 0 || run->timed_out) {
    int code = run->exit_code;
    return cfail(ComponentError::msg("Extracción NSIS falló (código " + std::to_string(code) +
                                     "): " + trim_ws(core::to_utf8_lossy(run->stderr_text)) + " " +
                                     trim_ws(core::to_utf8_lossy(run->stdout_text))));
  }
  // NSIS keeps its installer plug-ins here; they are no part of the component, so they go before
  // the tree is checked and swapped in.
  remove_path_quietly(s / "$PLUGINSDIR");
  if (auto r = check_unpacked_tree(s); !r) return cfail(r.error());
  if (!find_entrypoint(s, entrypoint))
    return cfail(ComponentError::validation("Tras extraer el instalador NSIS, no se encontró: " + std::string(entrypoint)));
  if (auto r = swap_into_place(s, d); !r) return cfail(r.error());
  // Looks up to 10 times, 100 ms apart, so about one second in all. Only a missing entrypoint is
  // retried; a failure to make it executable returns at once.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (auto exe = find_entrypoint(d, entrypoint)) {
      if (auto r = make_executable(*exe); !r) return cfail(r.error());
      return exe;
    }
    std::this_thread::sleep_for(100ms);
  }
  return cfail(ComponentError::validation("Tras instalar, no se encontró: " + std::string(entrypoint)));
}

}  // namespace lumanto::components
