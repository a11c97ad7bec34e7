#pragma once
// Qt's own texts (the file dialogs' "Look in", "File name", "Open", the
// message boxes' buttons) in the interface's language: Spanish from Qt's
// translation files, English as Qt writes them.
#include <QTranslator>
#include <memory>
#include <string>
#include <string_view>

namespace lumanto::shell {

class QtTranslations {
 public:
  // GUI thread, once the application object exists. "en" is English; any
  // other value Spanish, as in the interface.
  void use(std::string_view language);
  ~QtTranslations();

 private:
  std::string language_;
  std::unique_ptr<QTranslator> translator_;
};

}  // namespace lumanto::shell
