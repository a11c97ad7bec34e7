#pragma once
#include <string_view>

#include "components/manifest.h"

namespace lumanto::components {

// The manifest text built into the program (a build setting).
std::string_view builtin_manifest_text();
// The program's signing-key ring.
KeyLookup builtin_key_lookup();
// Both together: what installs and the listing check against.
ManifestSource builtin_manifest_source();

}  // namespace lumanto::components
