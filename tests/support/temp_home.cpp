/*
 * Gives a test its own folders and environment and takes them away when the scope ends. TempHome
 * and TempDir both get their folder from make_temp, and TempHome also routes its variable changes
 * through set_env so that its destructor can put the old values back. The remaining helpers locate
 * files under the source folder or mount a size-limited file system.
 */
#include "support/temp_home.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace lumanto::testkit {

namespace fs = std::filesystem;

namespace {
fs::path make_temp(const char* prefix) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and tmpl
  // holds the real name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}
}  // namespace

TempHome::TempHome() : root_(make_temp("lumanto-home-")) {
  set_env("HOME", root_.string());
  // Unset, so that a value from the user's session can't take precedence over the new HOME.
  set_env("XDG_CONFIG_HOME", std::nullopt);
  set_env("XDG_DATA_HOME", std::nullopt);
  set_env("XDG_CACHE_HOME", std::nullopt);
}

TempHome::~TempHome() {
  for (auto& [name, value] : saved_) {
    // An empty optional means the variable didn't exist before, which differs from being set to an
    // empty string.
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::error_code ec;
  // A test may have taken away rights on the root folder, which would block the removal. The error
  // codes keep the destructor from throwing.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

void TempHome::set_env(const std::string& name, std::optional<std::string> value) {
  // Just the first change saves the old value. Setting a variable from "a" to "b" and then "c"
  // still restores "a".
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

TempDir::TempDir() : path_(make_temp("lumanto-test-")) {}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path source_dir() { return fs::path(LUMANTO_TEST_SOURCE_DIR); }

fs::path stand_in(std::string_view relative) {
  fs::path program = source_dir() / relative;
  // Without it the tool's search would find the real program, and hand it
  // what the test meant for the stand-in.
  if (::access(program.c_str(), X_OK) != 0 || !fs::is_regular_file(program))
    throw std::runtime_error("stand-in program missing or not executable: " + program.string());
  return program;
}

fs::path fixtures_dir() { return source_dir() / "tests" / "fixtures"; }

Tmpfs::Tmpfs(std::filesystem::path dir, const std::string& size) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_);
  std::string cmd = "mount -t tmpfs -o size=" + size + ",mode=0700 tmpfs '" + dir_.string() + "' 2>/dev/null";
  // A failed mount isn't an error here; it shows only through mounted().
  mounted_ = std::system(cmd.c_str()) == 0;
}

Tmpfs::~Tmpfs() {
  // The lazy form detaches the mount even while a file on it is still open.
  if (mounted_) (void)std::system(("umount -l '" + dir_.string() + "'").c_str());
}

}  // namespace lumanto::testkit
