#pragma once
// The content security policy of both windows' page. Qt WebEngine can't add
// headers to scheme replies, so the policy travels as a <meta> element that
// is put into every served document.
#include <string>
#include <string_view>

namespace lumanto::shell {

// The app scheme's origin: what the asset and bridge origins are on this platform.
inline constexpr std::string_view kAppOrigin = "app://localhost";

// The origin of the exchange-rate service the interface was built to ask.
std::string_view rates_origin();

// The ten directives, in order, without the script's source hash.
const std::string& content_security_policy();

// The policy with the script source hash ('sha256-…') added to script-src.
// An empty hash leaves the policy as it is.
std::string policy_with_script_hash(std::string_view script_hash);

// The document with `<meta http-equiv="Content-Security-Policy" …>` as the
// first element of its head, so that it governs every element after it.
std::string insert_policy_meta(std::string_view html, std::string_view policy);

}  // namespace lumanto::shell
