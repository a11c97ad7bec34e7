#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "shell/launcher.h"
#include "shell/qt_host.h"
#include "support/temp_home.h"

namespace lumanto::shell {
namespace {

namespace fs = std::filesystem;

// Where each file dialog opens: the home folder first, then the folder of the
// last choice. Each dialog is read and answered on the GUI thread while the
// request waits on a worker, as a command's does.
TEST(FileDialogs, OpenInTheHomeFolderThenWhereTheLastChoiceWas) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testkit::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  fs::create_directories(home.path() / "docs" / "out");
  std::ofstream(home.path() / "docs" / "a.pdf") << "x";
  int argc = 1;
  char name[] = "shell_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  Launcher launcher;
  QtHost host(launcher);
  host.set_language_source([] { return std::string("en"); });

  using Mode = core::DialogRequest::Mode;
  struct Case {
    Mode mode;
    std::string default_name;
    fs::path choose;  // what the user picks; empty: cancel
  };
  const Case cases[] = {
      {Mode::OpenFiles, "", home.path() / "docs" / "a.pdf"},
      {Mode::Save, "result.pdf", home.path() / "docs" / "out" / "result.pdf"},
      {Mode::Folder, "", home.path() / "docs"},
      {Mode::OpenFile, "", {}},
      // A cancelled dialog leaves the folder as it was.
      {Mode::OpenFile, "", {}},
  };
  fs::path expected = home.path();
  for (const auto& c : cases) {
    core::DialogRequest request;
    request.mode = c.mode;
    request.default_name = c.default_name;
    std::string seen;
    bool looked = false;
    QTimer poll;
    poll.setInterval(20);
    // The answer is given again at each tick while the dialog stays open: an
    // accept that comes before the dialog has read its folder is not taken.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (!looked) seen = dialog->directory().absolutePath().toStdString();
      looked = true;
      if (c.choose.empty()) return dialog->reject();
      if (c.mode == Mode::Folder) dialog->setDirectory(QString::fromStdString(c.choose.string()));
      else if (c.mode == Mode::Save) dialog->setDirectory(QString::fromStdString(c.choose.parent_path().string()));
      else if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
        // Typed into the name box, as a person would: selectFile() leaves
        // the box alone once it has the focus.
        dialog->setDirectory(QString::fromStdString(c.choose.parent_path().string()));
        name->setText(QString::fromStdString(c.choose.filename().string()));
      }
      QMetaObject::invokeMethod(dialog, "accept");  // a slot, protected as a function
    });
    poll.start();
    auto answer = std::async(std::launch::async, [&] { return host.show_file_dialog(request); });
    // A dialog that takes no answer fails the case instead of hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the dialog took no answer " << int(c.mode);
        if (auto* open = QApplication::activeModalWidget()) open->close();
      }
    }
    poll.stop();
    EXPECT_EQ(seen, expected.string()) << int(c.mode) << " " << c.default_name;
    const auto chosen = answer.get();
    if (c.choose.empty()) {
      EXPECT_TRUE(chosen.empty());
      continue;
    }
    EXPECT_EQ(chosen, std::vector<std::string>{c.choose.string()}) << int(c.mode);
    expected = c.mode == Mode::Folder ? c.choose : c.choose.parent_path();
  }
  host.stop();
}

}  // namespace
}  // namespace lumanto::shell
