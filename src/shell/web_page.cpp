/*
 * Keeps a window's main frame on app addresses and answers what the page asks of its host. An
 * address outside the app meets one of three gates: acceptNavigationRequest before a navigation,
 * the newWindowRequested handler for new tabs and windows, and the urlChanged handler for a main
 * frame that has already moved. The first two decide through the URL rules and pass allowed
 * addresses to the Launcher; the third goes back to last_app_url_.
 */
#include "shell/web_page.h"

#include <QFile>
#include <QMessageBox>
#include <QWebEngineNewWindowRequest>

#include "core/log.h"
#include "shell/launcher.h"
#include "shell/scripted_dialogs.h"
#include "shell/url_rules.h"

namespace lumanto::shell {

namespace {

constexpr std::string_view kTarget = "lumanto_desktop_lib::shell::page";

// A destination outside the four listed counts as Dialog, which new_context_action ignores.
NewContext context_of(QWebEngineNewWindowRequest::DestinationType type) {
  switch (type) {
    case QWebEngineNewWindowRequest::InNewTab: return NewContext::Tab;
    case QWebEngineNewWindowRequest::InNewBackgroundTab: return NewContext::BackgroundTab;
    case QWebEngineNewWindowRequest::InNewWindow: return NewContext::Window;
    case QWebEngineNewWindowRequest::InNewDialog: return NewContext::Dialog;
  }
  return NewContext::Dialog;
}

bool app_url(const QUrl& url) {
  return is_app_url(url.scheme().toStdString(), url.host().toStdString());
}

}  // namespace

// The window is the page's parent and deletes it; the launcher is held by reference and must
// outlive the page. window_ turns null once the window is gone.
WebPage::WebPage(QWebEngineProfile* profile, QString label, Launcher& launcher, QWidget* window)
    : QWebEnginePage(profile, window), label_(std::move(label)), launcher_(launcher),
      window_(window) {
  // New browsing contexts are never created: allowed outside links go to the
  // system, everything else is dropped (the request fails when not opened).
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) {
            // Fully encoded, so the rules judge the very text that the launcher then gets.
            const QString url = request.requestedUrl().toString(QUrl::FullyEncoded);
            switch (new_context_action(context_of(request.destination()), url.toStdString())) {
              case LinkAction::ShellOpen:
              case LinkAction::OpenerOpen: (void)launcher_.open(url); break;
              case LinkAction::Ignore:
                log::info(kTarget, "new window refused", {{"url", url.toStdString()}});
                break;
            }
          });
  // Some navigations never ask (about:blank is one): a main frame that ends
  // up outside the app goes back to it.
  connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    // An empty address is left alone and not remembered, so last_app_url_ holds app addresses
    // only.
    if (url.isEmpty() || app_url(url)) {
      if (!url.isEmpty()) last_app_url_ = url;
      return;
    }
    log::info(kTarget, "navigation refused",
              {{"window", label_.toStdString()}, {"url", url.toString(QUrl::FullyEncoded).toStdString()}});
    // Once the frame is back on an app address, urlChanged ends in the branch above, so there is
    // no loop. Example: the app's /a, then about:blank, leads back to /a; the root serves when no
    // app page was seen yet.
    setUrl(last_app_url_.isEmpty() ? QUrl(QStringLiteral("app://localhost/")) : last_app_url_);
  });
  // The page asks for no device or location access.
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
          });
  connect(this, &QWebEnginePage::renderProcessTerminated, this,
          [this](RenderProcessTerminationStatus status, int code) {
            log::error(kTarget, "render process ended",
                       {{"window", label_.toStdString()},
                        {"status", std::to_string(int(status))},
                        {"code", std::to_string(code)}});
          });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  // Inner frames may also load about: addresses, such as about:blank; their refusals aren't
  // logged.
  if (!is_main_frame) return app_url(url) || url.scheme() == "about";
  const QString text = url.toString(QUrl::FullyEncoded);
  switch (navigation_action(text.toStdString(), app_url(url), type == NavigationTypeLinkClicked)) {
    case NavigationAction::Allow: return true;
    case NavigationAction::RefuseAndShellOpen: (void)launcher_.open(text); return false;
    case NavigationAction::Refuse:
      log::info(kTarget, "navigation refused",
                {{"window", label_.toStdString()}, {"url", text.toStdString()}});
      return false;
  }
  return false;
}

void WebPage::javaScriptAlert(const QUrl&, const QString& message) {
  QMessageBox::information(window_, QStringLiteral("Lumanto"), message);
}

// No is the default button, and closing the box counts as No too, so only choosing Yes gives the
// script true.
bool WebPage::javaScriptConfirm(const QUrl&, const QString& message) {
  return QMessageBox::question(window_, QStringLiteral("Lumanto"), message,
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

// Prompts aren't shown: false tells the script that the prompt was cancelled, and the result is
// left unwritten.
bool WebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
  return false;
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                       int line, const QString& source) {
  // One level lower than the page's own: its errors become warnings, its warnings become info, and
  // the rest debug.
  log::Level lv = level == ErrorMessageLevel     ? log::Level::Warn
                  : level == WarningMessageLevel ? log::Level::Info
                                                 : log::Level::Debug;
  log::write(lv, kTarget, "console",
             {{"window", label_.toStdString()},
              {"message", message.toStdString()},
              {"source", source.toStdString()},
              {"line", std::to_string(line)}});
}

// The page's own file fields (the QR reader's image) use the engine's dialog,
// or the scripted answers of an end-to-end run.
QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                                 const QStringList& accepted_mime_types) {
  // A scripted answer replaces the dialog even when it is empty, and mode and types aren't checked
  // against it.
  if (auto scripted = scripted_dialog_answer()) {
    QStringList files;
    for (const auto& path : *scripted) files << QFile::decodeName(QByteArray::fromStdString(path));
    return files;
  }
  return QWebEnginePage::chooseFiles(mode, old_files, accepted_mime_types);
}

}  // namespace lumanto::shell
