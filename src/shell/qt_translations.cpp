/*
 * Keeps at most one Qt translator installed and swaps it when the language changes. The old one is
 * taken out of the application before it is destroyed, since the application holds only a pointer
 * to it.
 */
#include "shell/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "core/log.h"

namespace lumanto::shell {

void QtTranslations::use(std::string_view language) {
  const std::string wanted = language == "en" ? "en" : "es";
  if (wanted == language_) return;
  // Recorded before the load is tried, so a failed load isn't repeated, nor its warning, until the
  // other language is asked for.
  language_ = wanted;
  if (translator_) {
    QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
  }
  if (wanted == "en") return;
  auto translator = std::make_unique<QTranslator>();
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
    log::warn("lumanto_desktop_lib::shell::translations", "Qt's Spanish texts not found",
              {{"folder", dir.toStdString()}});
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  translator_ = std::move(translator);
}

QtTranslations::~QtTranslations() {
  if (translator_ && QCoreApplication::instance() != nullptr) QCoreApplication::removeTranslator(translator_.get());
}

}  // namespace lumanto::shell
