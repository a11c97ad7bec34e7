/*
 * Lists which addresses may leave the app and by which route. The opener, shell-open and launcher
 * rules each accept a different set, and the later tests check how new windows, page navigation
 * and downloads choose among allow, refuse and hand over. The functions take plain strings and
 * flags, so no browser is needed. An address accepted by one rule can be refused by another, so a
 * change to one table does not carry over to the rest.
 */
#include "shell/url_rules.h"

#include <gtest/gtest.h>

namespace lumanto::shell {
namespace {

TEST(UrlRules, OpenerScope) {
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://lumanto.example/ayuda", true},
      {"http://127.0.0.1:8080/", true},
      {"http://", true},
      {"mailto:soporte@lumanto.example", true},
      {"mailto:", true},
      {"tel:+34600000000", true},
      {"mailto:a@b.example?subject=Hola mundo", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"app://localhost/index.html", false},
      {"ftp://host/", false},
      {"HTTPS://upper.example", false},
      {" https://leading.space", false},
      {"https://x.example/\nrm", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(c.url), c.allowed) << c.url;
}

TEST(UrlRules, ShellOpenScope) {
  struct Case {
    std::string_view address;
    bool allowed;
  } cases[] = {
      {"https://lumanto.example", true},
      {"http://a", true},
      {"https://_x", true},
      {"mailto:x", true},
      {"tel:1", true},
      {"mailto:soporte@lumanto.example", true},
      {"https://", false},
      {"http://.example", false},
      {"https:///etc/passwd", false},
      {"mailto:", false},
      {"mailto:@x", false},
      {"tel:+34600", false},
      {"file:///tmp/x", false},
      {"smb://host/share", false},
      {"/usr/bin/xterm", false},
      {"Mailto:x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_open_allowed(c.address), c.allowed) << c.address;
}

// A file address needs exactly three slashes after the colon: two would make the next part a host,
// and four are refused as well. Bare paths are not accepted in place of an address.
TEST(UrlRules, LauncherScope) {
  struct Case {
    std::string_view uri;
    bool allowed;
  } cases[] = {
      {"file:///home/ana/Documentos/informe.pdf", true},
      {"file:///", true},
      {"file://relative/path", false},
      {"file:////double", false},
      {"file:", false},
      {"https://lumanto.example", true},
      {"tel:123", true},
      {"/home/ana/informe.pdf", false},
      {"vscode://open", false},
  };
  for (const auto& c : cases) EXPECT_EQ(launch_uri_allowed(c.uri), c.allowed) << c.uri;
}

// Scheme and host must both match; "localhost" under http is not the app.
TEST(UrlRules, AppOrigin) {
  EXPECT_TRUE(is_app_url("app", "localhost"));
  EXPECT_FALSE(is_app_url("app", "evil"));
  EXPECT_FALSE(is_app_url("http", "localhost"));
  EXPECT_FALSE(is_app_url("https", "localhost"));
  EXPECT_FALSE(is_app_url("file", ""));
}

// A Tab follows the shell-open rule, while BackgroundTab and Window follow the wider opener rule.
// That is why "tel:+34600" opens from a background tab although shell-open refuses it. A Dialog is
// ignored even with an address that both rules accept.
TEST(UrlRules, NewBrowsingContexts) {
  struct Case {
    NewContext kind;
    std::string_view url;
    LinkAction action;
  } cases[] = {
      {NewContext::Tab, "https://lumanto.example", LinkAction::ShellOpen},
      {NewContext::Tab, "mailto:ana@example.com", LinkAction::ShellOpen},
      {NewContext::Tab, "https://", LinkAction::Ignore},
      {NewContext::Tab, "file:///etc/passwd", LinkAction::Ignore},
      {NewContext::Tab, "app://localhost/index.html", LinkAction::Ignore},
      {NewContext::BackgroundTab, "https://lumanto.example", LinkAction::OpenerOpen},
      {NewContext::BackgroundTab, "tel:+34600", LinkAction::OpenerOpen},
      {NewContext::Window, "http://example.com", LinkAction::OpenerOpen},
      {NewContext::Window, "ftp://example.com", LinkAction::Ignore},
      {NewContext::Dialog, "https://lumanto.example", LinkAction::Ignore},
  };
  for (const auto& c : cases)
    EXPECT_EQ(new_context_action(c.kind, c.url), c.action) << c.url << " kind " << int(c.kind);
}

// App pages are allowed with or without a link. Other addresses never load in the main frame; they
// are handed over only if they came from a link and are mail or phone addresses that pass the
// shell-open rule. So "mailto:" alone is just refused, and so is a web link.
TEST(UrlRules, MainFrameNavigation) {
  struct Case {
    std::string_view url;
    bool is_app;
    bool link;
    NavigationAction action;
  } cases[] = {
      {"app://localhost/pdf/merge-pdf", true, true, NavigationAction::Allow},
      {"app://localhost/index.html", true, false, NavigationAction::Allow},
      {"https://lumanto.example", false, true, NavigationAction::Refuse},
      {"http://127.0.0.1:9/", false, false, NavigationAction::Refuse},
      {"file:///home/ana/foto.png", false, false, NavigationAction::Refuse},
      {"mailto:ana@example.com", false, true, NavigationAction::RefuseAndShellOpen},
      {"tel:600", false, true, NavigationAction::RefuseAndShellOpen},
      {"mailto:ana@example.com", false, false, NavigationAction::Refuse},
      {"mailto:", false, true, NavigationAction::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(navigation_action(c.url, c.is_app, c.link), c.action) << c.url;
}

// Only data the page made itself can be downloaded: data addresses and blobs of the app's own
// origin. A blob names its origin after the prefix, so one from another site is refused, as are
// the app's own asset addresses.
TEST(UrlRules, PageDownloads) {
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"data:image/png;base64,iVBORw0KGgo=", true},
      {"blob:app://localhost/5b9c7a6e-0d1f-4c3e-9a51-2f1b0c7d8e90", true},
      {"blob:https://evil.example/5b9c7a6e", false},
      {"https://lumanto.app/codigo-qr.png", false},
      {"app://localhost/assets/index.js", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(page_download_allowed(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace lumanto::shell
