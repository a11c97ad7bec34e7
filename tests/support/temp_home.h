#pragma once
// Points HOME and the XDG folders at a fresh temporary folder for one test,
// so that nothing touches the real user's folders.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumanto::testkit {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config() const { return root_ / ".config"; }
  std::filesystem::path data() const { return root_ / ".local/share"; }

  // Sets (or with nullopt, unsets) a variable until the end of the test.
  void set_env(const std::string& name, std::optional<std::string> value);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh temporary folder removed at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A small file system of its own over `dir` for one scope, to fill up;
// mounting needs root, so a test checks mounted() and skips without it.
class Tmpfs {
 public:
  Tmpfs(std::filesystem::path dir, const std::string& size);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

// The repository's top folder, as the build saw it.
std::filesystem::path source_dir();

// An executable stand-in for an outside program, by its path in the
// repository; throws (failing the test at once) when it isn't there.
std::filesystem::path stand_in(std::string_view relative);

// The repository's tests/fixtures folder.
std::filesystem::path fixtures_dir();

}  // namespace lumanto::testkit
