#pragma once
// One running instance per user session and per data folder, keyed on the
// application identifier: lock files in the runtime and data folders decide
// who runs, a local socket carries a second start to the running instance.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QLocalServer;

namespace lumanto::shell {

class SingleInstance {
 public:
  enum class Role { Primary, Secondary };

  // Before the application object: takes the lock, or finds that another
  // instance holds it.
  explicit SingleInstance(std::string_view identifier);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }

  // Secondary: tells the running instance that the program was started
  // again. Waits briefly for an instance that is still starting.
  bool notify_primary();

  // Primary, on the GUI thread once the application exists: every second
  // start runs `on_second_start` there.
  bool listen(std::function<void()> on_second_start);

  // $XDG_RUNTIME_DIR when it is an absolute folder, else a private folder
  // under the system's temporary folder.
  static std::filesystem::path runtime_dir();

 private:
  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  int data_lock_fd_ = -1;  // in the data folder, shared by every runtime folder
  Role role_ = Role::Primary;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace lumanto::shell
