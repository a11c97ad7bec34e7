/*
 * Carries window operations, events and file dialogs from other threads to the GUI thread. Work
 * that needs an answer goes through on_gui, which queues it and waits; events and exit requests
 * are queued without waiting. Windows are registered by label and looked up on the GUI thread,
 * when the work runs. After stop, waiting callers get a fallback value, and new events and exits
 * are dropped. File dialogs share a remembered folder and give way to a scripted answer when there
 * is one.
 */
#include "shell/qt_host.h"

#include <fmt/format.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "shell/app_window.h"
#include "shell/bridge.h"
#include "shell/launcher.h"
#include "shell/scripted_dialogs.h"
#include "shell/url_rules.h"

namespace lumanto::shell {

namespace {

constexpr std::string_view kTarget = "lumanto_desktop_lib::shell::host";

core::AppError stopped_error() { return core::AppError::msg("the window system has stopped"); }

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// "PDF (*.pdf *.PDF)"; "*" is any file.
QString filter_text(const core::DialogFilter& filter) {
  QStringList patterns;
  for (const auto& ext : filter.extensions) {
    if (ext == "*") {
      patterns << QStringLiteral("*");
      continue;
    }
    // Patterns may be matched with regard to case, so both forms are added: "pdf" gives "*.pdf
    // *.PDF", and "Pdf" gives "*.Pdf *.pdf *.PDF".
    QString e = qstr(ext);
    patterns << "*." + e;
    if (e.toLower() != e) patterns << "*." + e.toLower();
    if (e.toUpper() != e) patterns << "*." + e.toUpper();
  }
  // Needed when a filter lists both "jpg" and "JPG", as each adds the other's pattern.
  patterns.removeDuplicates();
  return QStringLiteral("%1 (%2)").arg(qstr(filter.name), patterns.join(' '));
}

}  // namespace

QtHost::QtHost(Launcher& launcher) : launcher_(launcher) {}

QtHost::~QtHost() { stop(); }

bool QtHost::on_gui_thread() const { return QThread::currentThread() == context_.thread(); }

// Runs fn on the GUI thread and returns its result, or stopped when the GUI can no longer answer.
// A caller that gives up leaves fn queued, and it may still run later, so fn must own what it
// uses: capture copies, not references or views into the caller's data. The promise is shared for
// the same reason, as it has to outlive the caller's wait.
template <class R, class F>
R QtHost::on_gui(F&& fn, R stopped) {
  // Called directly here, because waiting on the GUI thread for its own queue would never end.
  if (on_gui_thread()) return fn();
  if (stopping_) return stopped;
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  QMetaObject::invokeMethod(
      &context_, [promise, fn = std::forward<F>(fn)]() mutable { promise->set_value(fn()); },
      Qt::QueuedConnection);
  // The loop may end while we wait; never hang a worker on a GUI that is gone.
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (stopping_) return stopped;
  // If the queued call is discarded without running, its promise is destroyed and get() throws a
  // broken-promise error; that counts as stopped.
  try {
    return future.get();
  } catch (const std::future_error&) {
    return stopped;
  }
}

void QtHost::add_window(AppWindow* window) { windows_[window->label()] = window; }

// The exit request is queued rather than made here, so the code that is removing the window
// finishes before the exit handler runs.
void QtHost::remove_window(const QString& label) {
  windows_.erase(label);
  // The last window gone raises an exit request without a code.
  if (windows_.empty())
    QMetaObject::invokeMethod(&context_, [this] { request_exit(std::nullopt); },
                              Qt::QueuedConnection);
}

// Null when no such window is registered, and callers must check for it. The map is read without a
// lock, so look windows up on the GUI thread.
AppWindow* QtHost::find(std::string_view label) const {
  auto it = windows_.find(qstr(label));
  return it == windows_.end() ? nullptr : it->second.data();
}

void QtHost::set_exit_handler(std::function<void(std::optional<int>)> handler) {
  exit_handler_ = std::move(handler);
}

// An empty code means that nobody chose one, as when the last window goes; without a handler it
// becomes 0.
void QtHost::request_exit(std::optional<int> code) {
  if (exit_handler_)
    exit_handler_(code);
  else
    QCoreApplication::exit(code.value_or(0));
}

void QtHost::set_language_source(std::function<std::string()> source) { language_source_ = std::move(source); }

// Only sets the flag: a worker waiting in on_gui wakes every 50 ms to look at it, so it returns
// soon after.
void QtHost::stop() { stopping_ = true; }

void QtHost::emit(std::string_view event, const Json& payload) {
  if (stopping_) return;
  QString name = qstr(event);
  QString text;
  try {
    // Writes compact JSON and replaces invalid UTF-8 instead of throwing, so one bad string
    // doesn't lose the event.
    text = QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  } catch (const std::exception& e) {
    log::warn(kTarget, "event payload could not be written", {{"event", std::string(event)}});
    return;
  }
  // Always queued: the caller never waits, and events keep their order.
  QMetaObject::invokeMethod(
      &context_,
      [this, name = std::move(name), text = std::move(text)] {
        // Goes to the windows registered when the queued call runs, not to those present when emit
        // was called.
        for (auto& [label, window] : windows_)
          if (window) window->bridge()->emit_event(name, text);
      },
      Qt::QueuedConnection);
}

// The basis of the window operations below. It fails when the label is unknown or the GUI has
// stopped; success means op was called, not that the window has reached the new state.
core::Result<void> QtHost::window_op(std::string_view label, std::function<void(AppWindow&)> op) {
  // Copied because the view may be gone by the time a queued call runs.
  std::string name(label);
  return on_gui<core::Result<void>>(
      [this, name, op = std::move(op)]() -> core::Result<void> {
        AppWindow* w = find(name);
        if (w == nullptr)
          return core::fail(core::AppError::msg(fmt::format("no window labelled {}", name)));
        op(*w);
        return {};
      },
      core::fail(stopped_error()));
}

bool QtHost::window_exists(std::string_view label) {
  std::string name(label);
  return on_gui<bool>([this, name] { return find(name) != nullptr; }, false);
}

core::Result<void> QtHost::window_show(std::string_view label) {
  return window_op(label, [](AppWindow& w) { w.show(); });
}

core::Result<void> QtHost::window_hide(std::string_view label) {
  return window_op(label, [](AppWindow& w) { w.hide(); });
}

core::Result<void> QtHost::window_focus(std::string_view label) {
  return window_op(label, [](AppWindow& w) {
    w.raise();
    w.activateWindow();
  });
}

core::Result<void> QtHost::window_unminimize(std::string_view label) {
  return window_op(label, [](AppWindow& w) {
    // A window that isn't minimized is left untouched; otherwise just that flag is cleared, so a
    // maximized window comes back maximized.
    if (w.windowState() & Qt::WindowMinimized)
      w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
  });
}

core::Result<void> QtHost::window_maximize(std::string_view label) {
  // A hidden window keeps the state until it is shown.
  return window_op(label, [](AppWindow& w) {
    // Minimized is cleared as well, since a window with both flags would stay minimized.
    w.setWindowState((w.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
  });
}

core::Result<void> QtHost::window_set_title(std::string_view label, std::string_view title) {
  QString text = qstr(title);
  return window_op(label, [text](AppWindow& w) { w.setWindowTitle(text); });
}

core::Result<void> QtHost::window_close(std::string_view label) {
  // close() sends the close event, which asks the shutdown gate.
  return window_op(label, [](AppWindow& w) { w.close(); });
}

void QtHost::exit(int code) {
  if (stopping_) return;
  QMetaObject::invokeMethod(&context_, [this, code] { request_exit(code); },
                            Qt::QueuedConnection);
}

// For worker threads: it blocks until the user answers. An empty list can mean cancelled, stopped
// or called on the GUI thread. GUI code uses show_file_dialog_on_gui instead.
std::vector<std::string> QtHost::show_file_dialog(const core::DialogRequest& request) {
  if (auto scripted = scripted_dialog_answer()) return *scripted;
  if (on_gui_thread()) {
    log::error(kTarget, "file dialog requested on the GUI thread");
    return {};
  }
  // Asked on the calling thread, before the switch, so the GUI thread doesn't wait for the
  // language source.
  const std::string language = language_source_ ? language_source_() : std::string("es");
  return on_gui<std::vector<std::string>>([this, request, language] { return run_dialog(request, language); }, {});
}

std::vector<std::string> QtHost::show_file_dialog_on_gui(const core::DialogRequest& request) {
  if (auto scripted = scripted_dialog_answer()) return *scripted;
  return run_dialog(request, language_source_ ? language_source_() : std::string("es"));
}

// GUI thread only. Returns the chosen paths, or an empty list when the user cancels.
std::vector<std::string> QtHost::run_dialog(const core::DialogRequest& request, const std::string& language) {
  translations_.use(language);
  // The remembered folder may have been deleted since the last dialog; the home folder then takes
  // its place.
  if (dialog_folder_.isEmpty() || !QFileInfo(dialog_folder_).isDir()) dialog_folder_ = QDir::homePath();
  QWidget* parent = nullptr;
  // A hidden main window is not used as parent, so the dialog then stands on its own.
  if (AppWindow* main = find("main"); main && main->isVisible()) parent = main;
  const QString title = request.title ? qstr(*request.title) : QString();
  const QString filter = request.filter ? filter_text(*request.filter) : QString();
  QStringList chosen;
  using Mode = core::DialogRequest::Mode;
  switch (request.mode) {
    case Mode::OpenFile: {
      QString f = QFileDialog::getOpenFileName(parent, title, dialog_folder_, filter);
      if (!f.isEmpty()) chosen << f;
      break;
    }
    case Mode::OpenFiles: chosen = QFileDialog::getOpenFileNames(parent, title, dialog_folder_, filter); break;
    case Mode::Folder: {
      QString d = QFileDialog::getExistingDirectory(parent, title, dialog_folder_);
      if (!d.isEmpty()) chosen << d;
      break;
    }
    case Mode::Save: {
      // A preset name alone goes into the current folder; a whole path
      // (asked again with its extension) stays where it is.
      QString preset = qstr(request.default_name);
      // With the folder "/home/u", the name "qr.png" becomes "/home/u/qr.png", while "/tmp/qr.png"
      // is kept.
      if (!QFileInfo(preset).isAbsolute()) preset = QDir(dialog_folder_).filePath(preset);
      // An instance rather than getSaveFileName: only it takes a
      // default suffix, which the overwrite question then accounts for.
      QFileDialog dialog(parent, title, preset, filter);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      if (!request.default_suffix.empty()) dialog.setDefaultSuffix(qstr(request.default_suffix));
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        chosen << dialog.selectedFiles().first();
      break;
    }
  }
  // Remembers where the next dialog starts: the chosen folder itself, or the folder of the first
  // chosen file. Cancelling leaves it unchanged.
  if (!chosen.isEmpty())
    dialog_folder_ = request.mode == Mode::Folder ? chosen.first() : QFileInfo(chosen.first()).absolutePath();
  std::vector<std::string> out;
  for (const QString& path : chosen) {
    // Encoded as the file system's own name bytes, so the result can be used directly as a path.
    QByteArray raw = QFile::encodeName(path);
    out.emplace_back(raw.constData(), std::size_t(raw.size()));
  }
  return out;
}

core::Result<void> QtHost::open_uri(std::string_view uri) {
  // Checked before the switch of threads, so a refused address never reaches the launcher.
  if (!launch_uri_allowed(uri))
    return core::fail(core::AppError::msg(fmt::format("Not allowed to open {}", uri)));
  QString text = qstr(uri);
  return on_gui<core::Result<void>>([this, text] { return launcher_.open(text); },
                                    core::fail(stopped_error()));
}

}  // namespace lumanto::shell
