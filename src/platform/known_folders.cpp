/*
 * Finds per-user folders from environment variables and, for downloads and documents, from the
 * text file user-dirs.dirs in the config folder. Nothing is cached, so each call reads the
 * environment again. The result is an absolute path or nothing; the config and data folders need
 * HOME only when their own variable is unset, empty or relative.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace lumanto::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> home_based(const char* xdg, const char* fallback) {
  if (auto p = absolute_env(xdg)) return p;
  if (auto home = profile_folder()) return *home / fallback;
  return std::nullopt;
}

// Reads `KEY="$HOME/Folder"` from user-dirs.dirs.
std::optional<fs::path> user_dir(std::string_view key) {
  auto config = roaming_app_data();
  auto home = profile_folder();
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(start);
    // The character after the key must be '=', so a line for XDG_DOWNLOAD_DIRS doesn't match
    // XDG_DOWNLOAD_DIR. The second substr can't throw, as the first test has shown that rest is
    // long enough.
    if (rest.substr(0, key.size()) != key || rest.substr(key.size(), 1) != "=") continue;
    rest.remove_prefix(key.size() + 1);
    if (rest.size() < 2 || rest.front() != '"') return std::nullopt;
    auto close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string value(rest.substr(1, close - 1));
    if (value.rfind("$HOME", 0) == 0) {
      if (!home) return std::nullopt;
      // 5 is the length of "$HOME": with HOME=/home/u, "$HOME/Music" becomes /home/u/Music.
      value = home->string() + value.substr(5);
    }
    fs::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> profile_folder() { return absolute_env("HOME"); }
std::optional<fs::path> roaming_app_data() { return home_based("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> local_app_data() { return home_based("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> downloads_folder() { return user_dir("XDG_DOWNLOAD_DIR"); }
std::optional<fs::path> documents_folder() { return user_dir("XDG_DOCUMENTS_DIR"); }

}  // namespace lumanto::platform
