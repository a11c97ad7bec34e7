/*
 * Opens addresses through the desktop's handler and shows files in the file manager over D-Bus.
 * When a record file is set, both operations write a line there instead. A reveal tries the file
 * manager first and falls back to opening the containing folder, and it reports through a callback
 * because the D-Bus reply arrives later.
 */
#include "shell/launcher.h"

#include <fmt/format.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "core/log.h"

namespace lumanto::shell {

namespace {
constexpr std::string_view kTarget = "lumanto_desktop_lib::shell::launcher";
}

Launcher::Launcher(std::optional<std::string> record_file) : record_file_(std::move(record_file)) {}

core::Result<void> Launcher::record(const QString& line) {
  QFile f(QString::fromStdString(*record_file_));
  if (!f.open(QIODevice::Append | QIODevice::WriteOnly))
    return core::fail(core::AppError::io(f.errorString().toStdString()));
  f.write(line.toUtf8() + "\n");
  return {};
}

core::Result<void> Launcher::open(const QString& uri) {
  // Recording comes before the validity check, so a recorded address is written as given.
  if (record_file_) return record("open " + uri);
  QUrl url(uri);
  if (!url.isValid())
    return core::fail(core::AppError::msg(fmt::format("invalid address: {}", uri.toStdString())));
  if (!QDesktopServices::openUrl(url)) {
    log::warn(kTarget, "no handler opened the address", {{"uri", uri.toStdString()}});
    return core::fail(
        core::AppError::msg(fmt::format("no application could open {}", uri.toStdString())));
  }
  return {};
}

// Each path calls done once: at once for a missing item, a recorded run or no session bus, and
// otherwise after the reply.
void Launcher::reveal(const QString& path, std::function<void(core::Result<void>)> done) {
  QFileInfo info(path);
  // Checked ahead of recording, so a recorded run also fails for a relative or missing path.
  if (!info.isAbsolute() || !info.exists()) {
    done(core::fail(core::AppError::msg(fmt::format("path not found: {}", path.toStdString()))));
    return;
  }
  if (record_file_) {
    done(record("reveal " + info.absoluteFilePath()));
    return;
  }
  const QString item = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
  const QString folder = info.absolutePath();
  // Captures this, so the launcher must outlive a pending call. The result reported is then that
  // of opening the folder.
  auto fallback = [this, folder, done] { done(open(QUrl::fromLocalFile(folder).toString())); };
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    fallback();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{item} << QString();
  // Asynchronous, so the GUI thread isn't held up; after 5000 ms without a reply the call ends as
  // an error and the folder is opened.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [watcher, fallback, done](QDBusPendingCallWatcher*) {
                     watcher->deleteLater();
                     if (watcher->isError())
                       fallback();
                     else
                       done({});
                   });
}

}  // namespace lumanto::shell
