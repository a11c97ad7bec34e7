#pragma once
// The page of one window: app-scheme navigation only, outside links handed
// to the system, the page's alert and confirm in native dialogs, and no new
// windows.
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

namespace lumanto::shell {

class Launcher;

class WebPage final : public QWebEnginePage {
  Q_OBJECT

 public:
  WebPage(QWebEngineProfile* profile, QString label, Launcher& launcher, QWidget* window);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                          const QStringList& accepted_mime_types) override;

 private:
  QString label_;
  Launcher& launcher_;
  QPointer<QWidget> window_;
  QUrl last_app_url_;
};

}  // namespace lumanto::shell
