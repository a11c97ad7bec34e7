#pragma once
// Serves the embedded interface under app://localhost/.
#include <QWebEngineUrlSchemeHandler>
#include <string>

#include "shell/assets.h"

namespace lumanto::shell {

inline constexpr const char* kAppScheme = "app";

// Must run before the application object exists.
void register_app_scheme();

class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  AppSchemeHandler(const AssetTable& table, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetTable& table_;
  std::string policy_;
};

}  // namespace lumanto::shell
