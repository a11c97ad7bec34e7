// The floor of the web engine: one window of the given size with a web view
// that loads one blank page of an app scheme, and nothing else.
//   bare_webview [width height]
#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstdio>

namespace {

class BlankPage final : public QWebEngineUrlSchemeHandler {
 public:
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* body = new QBuffer(job);
    body->setData("<!doctype html><html lang=\"es\"><head><meta charset=\"UTF-8\"><title>Lumanto</title></head><body></body></html>");
    job->reply("text/html", body);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QWebEngineUrlScheme scheme("app");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
  QApplication app(argc, argv);
  const int width = argc > 2 ? std::atoi(argv[1]) : 620;
  const int height = argc > 2 ? std::atoi(argv[2]) : 400;

  BlankPage handler;
  QWebEngineProfile profile;
  profile.installUrlSchemeHandler("app", &handler);
  QWebEngineView view;
  auto* page = new QWebEnginePage(&profile, &view);
  view.setPage(page);
  view.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  view.setFixedSize(width, height);
  QObject::connect(page, &QWebEnginePage::loadFinished, [](bool ok) {
    std::printf("loaded %s\n", ok ? "ok" : "failed");
    std::fflush(stdout);
  });
  view.load(QUrl("app://localhost/"));
  view.show();
  return app.exec();
}
