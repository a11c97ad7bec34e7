#pragma once
// One top-level window: a web view on the app scheme with its page, channel
// and bridge, addressed by its label.
#include <QWidget>
#include <functional>

#include "shell/window_config.h"

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace lumanto::commands {
class Dispatcher;
}

namespace lumanto::shell {

class Bridge;
class Launcher;
class WebPage;

class AppWindow final : public QWidget {
  Q_OBJECT

 public:
  // close_requested answers true to hold the close; closed runs once the
  // close has gone through.
  struct Handlers {
    std::function<bool(const QString& label)> close_requested;
    std::function<void(const QString& label)> closed;
  };

  AppWindow(const WindowConfig& config, QWebEngineProfile* profile,
            commands::Dispatcher& dispatcher, Launcher& launcher, Handlers handlers);
  ~AppWindow() override;

  const QString& label() const { return label_; }
  Bridge* bridge() const { return bridge_; }
  WebPage* page() const { return page_; }
  void load_start_page();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString label_;
  Handlers handlers_;
  QWebEngineView* view_ = nullptr;
  WebPage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  Bridge* bridge_ = nullptr;
};

}  // namespace lumanto::shell
