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
class SplashFace;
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

  // The window alone: frame, size, background and, for the splash window,
  // its native face. attach_page adds the web view, which starts the engine.
  AppWindow(const WindowConfig& config, Handlers handlers);
  ~AppWindow() override;

  const QString& label() const { return label_; }
  Bridge* bridge() const { return bridge_; }
  WebPage* page() const { return page_; }
  void attach_page(QWebEngineProfile* profile, commands::Dispatcher& dispatcher, Launcher& launcher);
  void load_start_page();

  // Shows the window and waits, at most `limit_ms`, until its native face is
  // on screen. False without a face or when the wait ran out.
  bool show_face_now(int limit_ms);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void watch_for_page_face();

  QString label_;
  Handlers handlers_;
  std::optional<std::uint32_t> background_;
  // The size the page lays out at while the window is still hidden.
  QSize hidden_page_size_;
  SplashFace* face_ = nullptr;
  QWebEngineView* view_ = nullptr;
  WebPage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  Bridge* bridge_ = nullptr;
};

}  // namespace lumanto::shell
