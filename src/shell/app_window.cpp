#include "shell/app_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "shell/bridge.h"
#include "shell/web_page.h"

namespace lumanto::shell {

AppWindow::AppWindow(const WindowConfig& config, QWebEngineProfile* profile,
                     commands::Dispatcher& dispatcher, Launcher& launcher, Handlers handlers)
    : QWidget(nullptr), label_(QString::fromUtf8(config.label.data(), config.label.size())),
      handlers_(std::move(handlers)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(label_);
  setWindowTitle(QString::fromUtf8(config.title.data(), config.title.size()));

  Qt::WindowFlags flags = Qt::Window;
  if (!config.decorated) flags |= Qt::FramelessWindowHint;
  if (!config.resizable)
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  setWindowFlags(flags);

  view_ = new QWebEngineView(this);
  page_ = new WebPage(profile, label_, launcher, this);
  page_->setParent(view_);
  if (config.background) {
    const QColor color(QRgb(*config.background));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    setAutoFillBackground(true);
    page_->setBackgroundColor(color);
  }
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);

  bridge_ = new Bridge(page_, dispatcher, launcher, this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("lumanto"), bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
  page_->scripts().insert(Bridge::page_script(label_));
  view_->setPage(page_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  if (config.resizable) {
    resize(config.width, config.height);
    if (config.min_width > 0) setMinimumSize(config.min_width, config.min_height);
  } else {
    setFixedSize(config.width, config.height);
  }
  if (config.centered) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      move(area.center() - QPoint(config.width / 2, config.height / 2));
    }
  }
  if (config.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

AppWindow::~AppWindow() {
  // The page goes before the view and the profile it belongs to.
  delete page_;
}

void AppWindow::load_start_page() {
  page_->load(QUrl(QString::fromUtf8(kStartUrl.data(), kStartUrl.size())));
}

void AppWindow::closeEvent(QCloseEvent* event) {
  if (handlers_.close_requested && handlers_.close_requested(label_)) {
    event->ignore();
    return;
  }
  event->accept();
  if (handlers_.closed) handlers_.closed(label_);
}

}  // namespace lumanto::shell
