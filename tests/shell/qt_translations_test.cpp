/*
 * Builds Qt's file dialog after each language switch and compares its labels with the expected
 * words. The application object comes first because widgets need it, then QtTranslations installs
 * a language, and only then is a dialog created and read. One QtTranslations object serves all
 * cases, so each switch must also undo the one before.
 */
#include "shell/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <memory>

namespace lumanto::shell {
namespace {

// Created on first use and shared, since a process can have only one QApplication. argc and argv
// are static because Qt keeps referring to them for as long as the application lives.
QApplication& application() {
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *app;
}

// A field stays empty when its widget is not found, so the comparison fails instead of following a
// null pointer.
struct Texts {
  QString look_in;
  QString file_name;
  QString accept;
};

// What Qt's own file dialog shows (the one this platform gets).
Texts file_dialog_texts(QFileDialog::AcceptMode mode) {
  QFileDialog dialog;
  // A native dialog would have no Qt child widgets to search for the labels.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  Texts t;
  if (auto* l = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))) t.look_in = l->text();
  if (auto* l = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"))) t.file_name = l->text();
  // The accept mode decides which button exists: in save mode button(Open) is null and the Save
  // button is read instead.
  if (auto* box = dialog.findChild<QDialogButtonBox*>())
    if (auto* b = box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open) : box->button(QDialogButtonBox::Save))
      t.accept = b->text();
  return t;
}

TEST(QtTranslations, FileDialogsSpeakTheStoredLanguage) {
  application();
  QtTranslations translations;
  struct Case {
    const char* language;
    QFileDialog::AcceptMode mode;
    const char* look_in;
    const char* file_name;
    const char* accept;
  };
  // "fr" and "" fall back to Spanish, as the interface does.
  const Case cases[] = {
      {"es", QFileDialog::AcceptOpen, "Ver en:", "&Nombre de fichero:", "&Abrir"},
      {"en", QFileDialog::AcceptOpen, "Look in:", "File &name:", "&Open"},
      {"fr", QFileDialog::AcceptSave, "Ver en:", "&Nombre de fichero:", "&Guardar"},
      {"en", QFileDialog::AcceptSave, "Look in:", "File &name:", "&Save"},
      {"", QFileDialog::AcceptOpen, "Ver en:", "&Nombre de fichero:", "&Abrir"},
  };
  for (const auto& c : cases) {
    // Must come before the dialog is built. The cases move from Spanish to English and back, so a
    // translator left over from an earlier case would show up.
    translations.use(c.language);
    const Texts t = file_dialog_texts(c.mode);
    EXPECT_EQ(t.look_in.toStdString(), c.look_in) << c.language;
    EXPECT_EQ(t.file_name.toStdString(), c.file_name) << c.language;
    EXPECT_EQ(t.accept.toStdString(), c.accept) << c.language;
  }
}

}  // namespace
}  // namespace lumanto::shell
