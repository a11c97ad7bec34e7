#include "shell/shell.h"

#include <fmt/format.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <unistd.h>
#include <QPixmap>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <malloc.h>
#include <atomic>
#include <cstdio>
#include <vector>

#include "app/version.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/process.h"
#include "core/settings.h"
#include "shell/app_window.h"
#include "shell/assets.h"
#include "shell/early_splash.h"
#include "shell/launcher.h"
#include "shell/page_downloads.h"
#include "shell/qt_host.h"
#include "shell/qt_translations.h"
#include "shell/sandbox_rule.h"
#include "shell/scheme_handler.h"
#include "shell/splash_face.h"

namespace lumanto::shell {

namespace {

constexpr std::string_view kQtTarget = "lumanto_desktop_lib::shell::qt";
std::atomic<bool> g_building{false};

[[noreturn]] void fail_build(const std::string& why) {
  const std::string text = fmt::format("error while building Lumanto Desktop: {}", why);
  log::log_panic_text(text);
  log::flush();
  std::fprintf(stderr, "%s\n", text.c_str());
  std::_Exit(101);
}

void qt_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const std::string text = message.toStdString();
  if (type == QtFatalMsg && g_building) fail_build(text);
  log::Level level = log::Level::Debug;
  switch (type) {
    case QtDebugMsg: level = log::Level::Debug; break;
    case QtInfoMsg: level = log::Level::Info; break;
    case QtWarningMsg: level = log::Level::Warn; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = log::Level::Error; break;
  }
  log::write(level, kQtTarget, text,
             {{"category", context.category ? context.category : ""}});
  if (type == QtFatalMsg) {
    log::flush();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
  }
}

// Flags for the web engine, after the user's own (which win where they repeat).
void add_engine_flags() {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  auto add = [&flags](const char* flag, const char* unless) {
    if (flags.contains(unless)) return;
    if (!flags.isEmpty()) flags += ' ';
    flags += flag;
  };
  // Every page is of the one app origin: one renderer process serves both
  // windows.
  add("--renderer-process-limit=1", "--renderer-process-limit");
  // The engine's GPU and network work run inside this process, so the
  // unsandboxed zygote would only sit idle (about 20 MB); anything that would
  // have been forked from it is started directly. Renderers keep their own
  // zygote and sandbox.
  add("--no-unsandboxed-zygote", "--no-unsandboxed-zygote");
  if (qgetenv("QT_QUICK_BACKEND") == "software") add("--disable-gpu", "--disable-gpu");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// Start-up leaves freed heap behind (the bundle's decompressed files, the
// splash page); once it is over, hand it back to the system.
constexpr int kTrimAfterStartUpMs = 3000;

QIcon brand_icon() {
  QPixmap pixmap = brand_logo();
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

// The interface's stored language; Spanish when the record can't be read.
std::string stored_language() {
  auto settings = core::load_app_settings();
  return settings ? settings->language : std::string("es");
}

// How long the splash window's native face may hold back the web engine's
// start when the display is slow to show it.
constexpr int kFaceWaitMs = 250;

}  // namespace

void prepare_process() {
  register_app_scheme();
  // The web view's own raster does the drawing; a GL scene graph on top of it
  // costs a GL context per window (software GL where there is no GPU), about
  // 40 MiB and part of a second at start. A user's own choice stays.
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  if (qgetenv("QT_QUICK_BACKEND") == "software") {
    // With a software scene graph the engine composites in software too, so
    // nothing draws with GL: without it the window system starts without
    // loading and initialising a GL driver (about half a second and 15 MiB).
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  }
  // glibc gives each thread that allocates an arena of its own, and on eight
  // cores the renderer's threads keep about 25 MiB idle in theirs; two arenas
  // serve the engine's processes as well. Set before the engine starts them, and kept
  // from the outside programs, which keep glibc's default. A user's own
  // setting stays and reaches everything.
  if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX")) {
    qputenv("MALLOC_ARENA_MAX", "2");
    core::keep_from_programs("MALLOC_ARENA_MAX");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  add_engine_flags();
  qInstallMessageHandler(qt_messages);
}

int refuse_root_start(int& argc, char** argv) {
  const std::string language = stored_language();
  const std::string text = root_refusal_text(language);
  log::error("lumanto_desktop_lib::shell", "not starting: run as root without QTWEBENGINE_DISABLE_SANDBOX=1",
             {{"uid", std::to_string(::getuid())}});
  log::flush();
  std::fprintf(stderr, "lumanto: %s\n", text.c_str());
  // Without a display there is no box to show: the line above says it all.
  qInstallMessageHandler(qt_messages);
  g_building = true;
  QApplication app(argc, argv);
  g_building = false;
  QtTranslations translations;
  translations.use(language);
  release_early_splash();
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(app::kProductName.data(), qsizetype(app::kProductName.size())),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.setWindowIcon(brand_icon());
  box.exec();
  return 1;
}

struct Shell::Impl {
  std::unique_ptr<QApplication> app;
  Launcher launcher;
  std::unique_ptr<QtHost> host;
  std::unique_ptr<AppSchemeHandler> scheme;
  std::unique_ptr<QWebEngineProfile> profile;
  std::vector<QPointer<AppWindow>> windows;
  Handlers handlers;

  explicit Impl(Options options) : launcher(std::move(options.launch_record)) {}
};

Shell::Shell(int& argc, char** argv, Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  g_building = true;
  QApplication::setApplicationName(QString::fromUtf8(app::kProductName.data()));
  QApplication::setApplicationVersion(QString::fromUtf8(app::kAppVersion.data()));
  QApplication::setDesktopFileName(QString::fromUtf8(app::kAppIdentifier.data()));
  impl_->app = std::make_unique<QApplication>(argc, argv);
  impl_->app->setQuitOnLastWindowClosed(false);
  impl_->app->setWindowIcon(brand_icon());
  impl_->host = std::make_unique<QtHost>(impl_->launcher);
  impl_->host->set_language_source(stored_language);
  log::debug("lumanto_desktop_lib::shell", "application object made");
  g_building = false;
}

// The web engine starts with the first profile, so this runs once the splash
// window already shows its face.
void Shell::make_profile() {
  g_building = true;
  // A profile of our own keeps the page's local storage under the local data folder.
  if (auto dir = core::local_data_dir()) {
    impl_->profile = std::make_unique<QWebEngineProfile>(QStringLiteral("Lumanto"));
    const QString root = QString::fromStdString((*dir / "webview").string());
    impl_->profile->setPersistentStoragePath(root);
    impl_->profile->setCachePath(root + "/cache");
  } else {
    impl_->profile = std::make_unique<QWebEngineProfile>();
  }
  impl_->profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  impl_->scheme = std::make_unique<AppSchemeHandler>(embedded_assets());
  impl_->profile->installUrlSchemeHandler(kAppScheme, impl_->scheme.get());
  QtHost* host = impl_->host.get();
  QObject::connect(impl_->profile.get(), &QWebEngineProfile::downloadRequested, impl_->profile.get(),
                   [host](QWebEngineDownloadRequest* download) { save_page_download(download, *host); });
  g_building = false;
}

Shell::~Shell() {
  stop();
  impl_->host.reset();
  impl_->profile.reset();
  impl_->scheme.reset();
  impl_->app.reset();
}

core::Host& Shell::host() { return *impl_->host; }

void Shell::open_windows(commands::Dispatcher& dispatcher, Handlers handlers) {
  impl_->handlers = std::move(handlers);
  QtHost* host = impl_->host.get();
  Impl* impl = impl_.get();
  host->set_exit_handler([impl](std::optional<int> code) {
    if (impl->handlers.exit_requested && impl->handlers.exit_requested(code)) return;
    QCoreApplication::exit(code.value_or(0));
  });
  AppWindow::Handlers window_handlers{
      .close_requested =
          [impl](const QString& label) {
            const std::string name = label.toStdString();
            return impl->handlers.close_requested && impl->handlers.close_requested(name);
          },
      .closed =
          [host](const QString& label) {
            host->remove_window(label);
            if (label == QLatin1String("splash"))
              QTimer::singleShot(kTrimAfterStartUpMs, [] { ::malloc_trim(0); });
          },
  };
  // The splash window first: it is the one the user sees while the rest
  // starts, so its face is on screen before the web engine starts.
  for (const WindowConfig& config : kWindows) {
    auto* window = new AppWindow(config, window_handlers);
    host->add_window(window);
    impl_->windows.emplace_back(window);
    if (config.visible && window->show_face_now(kFaceWaitMs))
      log::debug("lumanto_desktop_lib::shell", "splash face shown");
  }
  if (!impl_->profile) make_profile();
  for (std::size_t i = 0; i < kWindows.size(); ++i) {
    const WindowConfig& config = kWindows[i];
    AppWindow* window = impl_->windows[i].data();
    if (window == nullptr) continue;
    window->attach_page(impl_->profile.get(), dispatcher, impl_->launcher);
    window->load_start_page();
    if (config.visible) {
      window->show();
      if (config.focused) {
        window->raise();
        window->activateWindow();
      }
    }
  }
}

int Shell::exec() { return impl_->app->exec(); }

void Shell::stop() {
  if (impl_->host) impl_->host->stop();
  for (auto& window : impl_->windows) delete window.data();
  impl_->windows.clear();
}

}  // namespace lumanto::shell
