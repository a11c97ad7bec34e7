#include "shell/csp.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

#ifndef LUMANTO_RATES_ORIGIN
#define LUMANTO_RATES_ORIGIN "https://api.frankfurter.dev"
#endif

namespace lumanto::shell {

std::string_view rates_origin() { return LUMANTO_RATES_ORIGIN; }

namespace {

struct Directive {
  std::string_view name;
  std::string_view sources;
};

std::string build_policy() {
  // The app scheme is a secure scheme with a single form, so each pair of
  // http/https origins becomes the one app origin.
  const std::string app(kAppOrigin);
  // No image from outside: the page shows those the host fetched (as data:
  // URLs), so no redirect of an image can lead the engine anywhere.
  const std::string img = "'self' data: blob: " + app;
  // The page reaches the host through the web channel. Its own requests
  // (the web tools' page fetch when the host can't answer, the currency
  // converter's rates) go to https addresses only: the engine checks every
  // redirect hop against this too. A rates service built as plain http to
  // loopback is let through by its one origin.
  std::string connect = "'self' https:";
  if (!rates_origin().starts_with("https://")) connect += " " + std::string(rates_origin());
  const std::array<Directive, 10> directives{{
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", img},
      {"font-src", "'self' data:"},
      {"connect-src", connect},
      {"object-src", "'none'"},
      {"frame-src", "'none'"},
      {"base-uri", "'self'"},
      {"form-action", "'self'"},
  }};
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{} {}", d.name, d.sources);
  }
  return out;
}

// Position just after the opening tag `<name ...>` (ASCII case-insensitive),
// or npos.
std::size_t after_open_tag(std::string_view html, std::string_view name) {
  for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    if (i + 1 + name.size() > html.size()) break;
    bool match = true;
    for (std::size_t k = 0; k < name.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(html[i + 1 + k])) != name[k]) {
        match = false;
        break;
      }
    if (!match) continue;
    char next = i + 1 + name.size() < html.size() ? html[i + 1 + name.size()] : '\0';
    if (next != '>' && next != '/' && !std::isspace(static_cast<unsigned char>(next))) continue;
    auto end = html.find('>', i);
    return end == std::string_view::npos ? end : end + 1;
  }
  return std::string_view::npos;
}

}  // namespace

const std::string& content_security_policy() {
  static const std::string kPolicy = build_policy();
  return kPolicy;
}

std::string policy_with_script_hash(std::string_view script_hash) {
  const std::string& policy = content_security_policy();
  if (script_hash.empty()) return policy;
  static constexpr std::string_view kScriptSrc = "script-src 'self'";
  std::string out = policy;
  auto at = out.find(kScriptSrc);
  out.insert(at + kScriptSrc.size(), " " + std::string(script_hash));
  return out;
}

std::string insert_policy_meta(std::string_view html, std::string_view policy) {
  const std::string meta =
      fmt::format("<meta http-equiv=\"Content-Security-Policy\" content=\"{}\">", policy);
  std::size_t at = after_open_tag(html, "head");
  std::string out(html);
  if (at != std::string_view::npos) return out.insert(at, meta);
  // No head element: the parser opens one for a meta that comes first.
  at = after_open_tag(html, "html");
  if (at == std::string_view::npos) at = 0;
  return out.insert(at, meta);
}

}  // namespace lumanto::shell
