#pragma once
// core::Host over Qt: events to every window, window operations by label and
// the native dialogs, each carried to the GUI thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <optional>

#include "core/host.h"
#include "shell/qt_translations.h"

namespace lumanto::shell {

class AppWindow;
class Launcher;

class QtHost final : public core::Host {
 public:
  // Made on the GUI thread, after the application object.
  explicit QtHost(Launcher& launcher);
  ~QtHost() override;

  // GUI thread only.
  void add_window(AppWindow* window);
  void remove_window(const QString& label);
  AppWindow* find(std::string_view label) const;
  // Runs on the GUI thread for every exit request (Host::exit, last window).
  void set_exit_handler(std::function<void(std::optional<int> code)> handler);
  void request_exit(std::optional<int> code);
  // The interface's stored language, read before each dialog (on the
  // caller's thread) so that Qt's own texts in it follow the last save.
  void set_language_source(std::function<std::string()> source);

  // After the event loop: nothing waits for the GUI thread any more.
  void stop();

  void emit(std::string_view event, const Json& payload) override;
  bool window_exists(std::string_view label) override;
  core::Result<void> window_show(std::string_view label) override;
  core::Result<void> window_hide(std::string_view label) override;
  core::Result<void> window_focus(std::string_view label) override;
  core::Result<void> window_unminimize(std::string_view label) override;
  core::Result<void> window_maximize(std::string_view label) override;
  core::Result<void> window_set_title(std::string_view label, std::string_view title) override;
  core::Result<void> window_close(std::string_view label) override;
  void exit(int code) override;
  std::vector<std::string> show_file_dialog(const core::DialogRequest& request) override;
  // The same dialog for a caller already on the GUI thread (it runs its own loop).
  std::vector<std::string> show_file_dialog_on_gui(const core::DialogRequest& request);
  core::Result<void> open_uri(std::string_view uri) override;

 private:
  bool on_gui_thread() const;
  // Runs `fn` on the GUI thread and waits for it; `stopped` when the loop is gone.
  template <class R, class F>
  R on_gui(F&& fn, R stopped);
  core::Result<void> window_op(std::string_view label, std::function<void(AppWindow&)> op);
  std::vector<std::string> run_dialog(const core::DialogRequest& request, const std::string& language);

  QObject context_;
  Launcher& launcher_;
  std::map<QString, QPointer<AppWindow>> windows_;
  std::function<void(std::optional<int>)> exit_handler_;
  std::function<std::string()> language_source_;
  // GUI thread only: Qt's texts, and where the next file dialog opens (the
  // home folder, then the folder of the last choice).
  QtTranslations translations_;
  QString dialog_folder_;
  std::atomic<bool> stopping_{false};
};

}  // namespace lumanto::shell
