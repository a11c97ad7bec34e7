#pragma once
// The page's side of the host: the object behind window.__LUMANTO_HOST__,
// published to the page over a QWebChannel. Every call is checked against the
// page's URL; only app://localhost pages reach the commands.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <unordered_map>

#include "core/error.h"

class QWebEnginePage;
class QWebEngineScript;

namespace lumanto::commands {
class Dispatcher;
}

namespace lumanto::shell {

class Launcher;

class Bridge final : public QObject {
  Q_OBJECT

 public:
  Bridge(QWebEnginePage* page, commands::Dispatcher& dispatcher, Launcher& launcher,
         QObject* parent = nullptr);

  // GUI thread. The payload is JSON text; the page parses it.
  void emit_event(const QString& name, const QString& payload_json);

  // The script that defines window.__LUMANTO_HOST__ for a window's page.
  static QWebEngineScript page_script(const QString& label);

 public Q_SLOTS:
  // The last (or only) part of a call's argument text.
  void invoke(int id, const QString& command, const QString& last_part);
  // An earlier part of a large call's argument text.
  void invokePart(int id, const QString& part);
  void openUrl(int id, const QString& url);
  void revealItemInDir(int id, const QString& path);
  void shellOpen(int id, const QString& address);

 Q_SIGNALS:
  // ok: value_json is the reply; otherwise value_json is the error text.
  void replied(int id, bool ok, const QString& value_json);
  // An earlier part of a large reply's text; `replied` carries the last.
  void repliedPart(int id, const QString& part);
  void event(const QString& name, const QString& payload_json);

 private:
  bool from_app_page() const;
  void answer(int id, const core::Result<void>& result);

  QWebEnginePage* page_;
  commands::Dispatcher& dispatcher_;
  Launcher& launcher_;
  // Argument texts still arriving, by call.
  std::unordered_map<int, QString> parts_;
};

}  // namespace lumanto::shell
