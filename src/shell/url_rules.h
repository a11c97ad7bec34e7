#pragma once
// Which addresses the page may hand to the system, and what a link click or
// a navigation of the page turns into.
#include <string_view>

namespace lumanto::shell {

// The opener's open-URL scope: "http://*", "https://*", "mailto:*", "tel:*".
bool opener_url_allowed(std::string_view url);

// The shell's open scope: "mailto:", "tel:", "http://" or "https://" followed
// by at least one letter, digit or underscore.
bool shell_open_allowed(std::string_view address);

// What Host::open_uri hands to the launcher: file:// URIs of absolute paths,
// and the four outside schemes.
bool launch_uri_allowed(std::string_view uri);

// A page of the app scheme: app://localhost with any path.
bool is_app_url(std::string_view scheme, std::string_view host);

// Link-click outcome for a request to open a new browsing context.
enum class LinkAction { ShellOpen, OpenerOpen, Ignore };

enum class NewContext { Tab, BackgroundTab, Window, Dialog };

// A "_blank" link (or window.open) gives a tab; a Control-click gives a
// background tab; a Shift-click gives a window.
LinkAction new_context_action(NewContext kind, std::string_view url);

// Main-frame navigation: app pages load; everything else is refused. Plain
// clicks on mailto: and tel: links still reach the system's handler.
enum class NavigationAction { Allow, Refuse, RefuseAndShellOpen };
NavigationAction navigation_action(std::string_view url, bool is_app, bool link_clicked);

// A download the page may offer: a file it made itself, as a "data:" address
// or a "blob:" address of the app origin. Nothing is fetched from elsewhere.
bool page_download_allowed(std::string_view url);

}  // namespace lumanto::shell
