#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "shell/instance_lock.h"

namespace lumanto::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "lumanto_desktop_lib::shell::single_instance";

// A folder of our own: created 0700, not a link, owned by us.
bool private_dir(const fs::path& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

fs::path SingleInstance::runtime_dir() { return instance_runtime_dir(); }

SingleInstance::SingleInstance(std::string_view identifier) {
  fs::path dir = runtime_dir();
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const bool session_dir = xdg != nullptr && dir == fs::path(xdg);
  if (!session_dir && !private_dir(dir)) {
    // Nowhere safe to meet another instance here: the data folder decides.
    log::warn(kTarget, "no private runtime folder; only the data folder's lock is checked",
              {{"dir", dir.string()}});
  } else {
    socket_path_ = dir / (std::string(identifier) + ".sock");
    fs::path lock_path = instance_lock_path(dir, identifier);
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0)
      log::warn(kTarget, "lock file could not be opened", {{"path", lock_path.string()},
                                                           {"error", std::strerror(errno)}});
    // The lock goes with the process, however it ends.
    else if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0)
      role_ = Role::Secondary;
  }
  if (role_ == Role::Secondary) return;
  // Another runtime folder over the same home shares the data folder: the
  // instance that works on it holds this lock and names its socket in it.
  fs::path data_lock = instance_data_lock_path(identifier);
  if (data_lock.empty()) return;
  std::error_code ec;
  fs::create_directories(data_lock.parent_path(), ec);
  data_lock_fd_ = ::open(data_lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (data_lock_fd_ < 0) {
    log::warn(kTarget, "lock file could not be opened", {{"path", data_lock.string()},
                                                         {"error", std::strerror(errno)}});
    return;
  }
  if (::flock(data_lock_fd_, LOCK_EX | LOCK_NB) == 0) return;
  role_ = Role::Secondary;
  char buf[4096];
  ssize_t n = ::pread(data_lock_fd_, buf, sizeof buf, 0);
  std::string named = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  fs::path theirs(named);
  socket_path_ = theirs.is_absolute() && theirs.extension() == ".sock" ? theirs : fs::path();
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (data_lock_fd_ >= 0) ::close(data_lock_fd_);
}

bool SingleInstance::notify_primary() {
  if (socket_path_.empty() || socket_path_.native().size() >= sizeof(sockaddr_un::sun_path)) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      static constexpr char kMessage[] = "focus\n";
      bool sent = ::send(fd, kMessage, sizeof kMessage - 1, MSG_NOSIGNAL) > 0;
      ::close(fd);
      return sent;
    }
    ::close(fd);
    // The running instance may not listen yet.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

bool SingleInstance::listen(std::function<void()> on_second_start) {
  if (role_ != Role::Primary || lock_fd_ < 0) return false;
  // A second start from another runtime folder finds the socket here.
  if (data_lock_fd_ >= 0 && ::ftruncate(data_lock_fd_, 0) == 0)
    (void)!::pwrite(data_lock_fd_, socket_path_.c_str(), socket_path_.native().size(), 0);
  const QString path = QString::fromStdString(socket_path_.string());
  // We hold the lock, so a socket file left behind is stale.
  QLocalServer::removeServer(path);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    log::warn(kTarget, "single-instance socket could not listen",
              {{"path", socket_path_.string()},
               {"error", server_->errorString().toStdString()}});
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [this, on_second_start = std::move(on_second_start)] {
                     while (QLocalSocket* peer = server_->nextPendingConnection()) {
                       peer->disconnectFromServer();
                       peer->deleteLater();
                       // The arguments and folder of the second start are not used.
                       on_second_start();
                     }
                   });
  return true;
}

}  // namespace lumanto::shell
