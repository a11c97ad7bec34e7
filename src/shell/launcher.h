#pragma once
// Hands addresses and files to the system: the opener and shell operations
// of the page, and Host::open_uri.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"

namespace lumanto::shell {

class Launcher {
 public:
  // With a record file (end-to-end runs only), every launch is appended to
  // that file as one line instead of reaching the system.
  explicit Launcher(std::optional<std::string> record_file = std::nullopt);

  // GUI thread only.
  core::Result<void> open(const QString& uri);
  // Shows the item selected in the file manager, or opens its folder.
  void reveal(const QString& path, std::function<void(core::Result<void>)> done);

 private:
  core::Result<void> record(const QString& line);
  std::optional<std::string> record_file_;
};

}  // namespace lumanto::shell
