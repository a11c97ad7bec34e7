/*
 * Decides by plain text tests what may happen to an address; nothing is opened here.
 * starts_with_any finds the outside scheme, clean refuses control characters, and the public rules
 * combine the two with different strictness. new_context_action and navigation_action turn the
 * answer into an action for the caller to carry out.
 */
#include "shell/url_rules.h"

#include <array>

namespace lumanto::shell {

namespace {

constexpr std::array<std::string_view, 4> kOuterSchemes = {"http://", "https://", "mailto:",
                                                           "tel:"};

bool starts_with_any(std::string_view text, std::string_view& matched) {
  for (auto prefix : kOuterSchemes)
    if (text.starts_with(prefix)) {
      matched = prefix;
      return true;
    }
  return false;
}

bool word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Control characters never belong in an address handed on.
bool clean(std::string_view text) {
  // Unsigned, so that UTF-8 bytes from 0x80 up pass instead of counting as negative and thus below
  // 0x20.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

bool opener_url_allowed(std::string_view url) {
  std::string_view prefix;
  return starts_with_any(url, prefix) && clean(url);
}

bool shell_open_allowed(std::string_view address) {
  std::string_view prefix;
  if (!starts_with_any(address, prefix) || !clean(address)) return false;
  return address.size() > prefix.size() && word_char(address[prefix.size()]);
}

bool launch_uri_allowed(std::string_view uri) {
  if (uri.starts_with("file://")) {
    auto path = uri.substr(7);
    return path.starts_with('/') && !path.starts_with("//");
  }
  return opener_url_allowed(uri);
}

bool is_app_url(std::string_view scheme, std::string_view host) {
  return scheme == "app" && host == "localhost";
}

LinkAction new_context_action(NewContext kind, std::string_view url) {
  std::string_view prefix;
  if (!starts_with_any(url, prefix)) return LinkAction::Ignore;
  switch (kind) {
    case NewContext::Tab:
      return shell_open_allowed(url) ? LinkAction::ShellOpen : LinkAction::Ignore;
    case NewContext::BackgroundTab:
    case NewContext::Window:
      return opener_url_allowed(url) ? LinkAction::OpenerOpen : LinkAction::Ignore;
    case NewContext::Dialog:
      return LinkAction::Ignore;
  }
  return LinkAction::Ignore;
}

NavigationAction navigation_action(std::string_view url, bool is_app, bool link_clicked) {
  if (is_app) return NavigationAction::Allow;
  // A clicked https link stops at the scheme test, though shell_open_allowed would take it.
  if (link_clicked && (url.starts_with("mailto:") || url.starts_with("tel:")) &&
      shell_open_allowed(url))
    return NavigationAction::RefuseAndShellOpen;
  return NavigationAction::Refuse;
}

bool page_download_allowed(std::string_view url) {
  return url.starts_with("data:") || url.starts_with("blob:app://localhost/");
}

}  // namespace lumanto::shell
