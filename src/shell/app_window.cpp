#include "shell/app_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "shell/bridge.h"
#include "shell/splash_face.h"
#include "shell/web_page.h"

namespace lumanto::shell {

namespace {

// Tells the page that the window already shows the splash look, so it takes
// over without playing its entry motion a second time.
QWebEngineScript native_face_script() {
  QWebEngineScript script;
  script.setName(QStringLiteral("lumanto-native-splash"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(QStringLiteral("window.__LUMANTO_NATIVE_SPLASH__ = true;"));
  return script;
}

// True once the page has painted its splash screen.
constexpr auto kPageFaceShown =
    "!!document.querySelector('.splash-screen') && performance.getEntriesByType('paint').length > 0";
constexpr int kFacePollMs = 30;
constexpr int kFaceGiveUpMs = 15000;

}  // namespace

AppWindow::AppWindow(const WindowConfig& config, Handlers handlers)
    : QWidget(nullptr), label_(QString::fromUtf8(config.label.data(), config.label.size())),
      handlers_(std::move(handlers)), background_(config.background) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(label_);
  setWindowTitle(QString::fromUtf8(config.title.data(), config.title.size()));

  Qt::WindowFlags flags = Qt::Window;
  if (!config.decorated) flags |= Qt::FramelessWindowHint;
  if (!config.resizable)
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  setWindowFlags(flags);

  if (background_) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(QRgb(*background_)));
    setPalette(pal);
    setAutoFillBackground(true);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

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
  // A hidden window's layout does not run, and the page would lay out for a
  // tiny view, then jump to its real layout when the window shows. It starts
  // at the size the window will have: the screen's free area when maximized.
  hidden_page_size_ = QSize(config.width, config.height);
  if (config.maximized)
    if (QScreen* screen = QGuiApplication::primaryScreen()) hidden_page_size_ = screen->availableGeometry().size();
  if (config.native_face) {
    face_ = new SplashFace(this);
    face_->setGeometry(rect());
  }
}

void AppWindow::attach_page(QWebEngineProfile* profile, commands::Dispatcher& dispatcher,
                            Launcher& launcher) {
  view_ = new QWebEngineView(this);
  page_ = new WebPage(profile, label_, launcher, this);
  page_->setParent(view_);
  if (background_) page_->setBackgroundColor(QColor(QRgb(*background_)));
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);

  bridge_ = new Bridge(page_, dispatcher, launcher, this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("lumanto"), bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
  page_->scripts().insert(Bridge::page_script(label_));
  if (face_) {
    page_->scripts().insert(native_face_script());
    watch_for_page_face();
  }
  view_->setPage(page_);
  layout()->addWidget(view_);
  if (!isVisible()) view_->resize(hidden_page_size_);
  if (face_) face_->raise();
}

bool AppWindow::show_face_now(int limit_ms) {
  if (!face_) return false;
  show();
  QElapsedTimer waited;
  waited.start();
  while (!face_->painted() && waited.elapsed() < limit_ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return face_->painted();
}

void AppWindow::watch_for_page_face() {
  // The face stays until the page has painted the same look beneath it; a
  // page that never gets there keeps the face, which is the same look.
  auto* poll = new QTimer(this);
  poll->setInterval(kFacePollMs);
  auto waited = std::make_shared<QElapsedTimer>();
  QObject::connect(page_, &QWebEnginePage::loadFinished, this, [poll, waited](bool ok) {
    if (!ok) return;
    waited->start();
    poll->start();
  });
  QObject::connect(poll, &QTimer::timeout, this, [this, poll, waited] {
    if (waited->elapsed() > kFaceGiveUpMs) {
      poll->stop();
      return;
    }
    page_->runJavaScript(QString::fromLatin1(kPageFaceShown), QWebEngineScript::ApplicationWorld,
                         [this, poll](const QVariant& shown) {
                           if (!shown.toBool() || !face_ || !poll->isActive()) return;
                           poll->stop();
                           // One more frame, so the page's paint has reached the window.
                           QTimer::singleShot(2 * kFacePollMs, this, [this] {
                             if (face_) face_->hide();
                           });
                         });
  });
}

AppWindow::~AppWindow() {
  // The page goes before the view and the profile it belongs to.
  delete page_;
}

void AppWindow::load_start_page() {
  if (page_) page_->load(QUrl(QString::fromUtf8(kStartUrl.data(), kStartUrl.size())));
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
