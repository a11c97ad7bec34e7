#pragma once
// The signed component manifest: a strict reader (duplicate fields, wrong
// types and out-of-range integers fail; records may also be positional
// arrays), the canonical form the signature covers, and the Ed25519 check.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/models.h"

namespace lumanto::components {

struct ManifestEntry {
  std::string id;
  std::string version;
  std::string platform;
  std::string architecture;
  std::string download_url;
  std::uint64_t size_bytes = 0;
  std::string sha256;
  std::optional<std::string> signature;
  std::string entrypoint;
  std::string archive_type;
  std::optional<std::string> license;
};

struct ComponentManifest {
  std::uint32_t schema_version = 1;
  std::string generated_at;
  std::vector<ManifestEntry> components;
  std::optional<std::string> signature;
  std::optional<std::string> key_id;
};

inline constexpr std::uint8_t kComponentKeyPurpose = 2;
inline constexpr std::string_view kManifestPlatform = "linux";
inline constexpr std::string_view kManifestArchitecture = "x86_64";

using PublicKey = std::array<unsigned char, 32>;
// The signing-key ring: the key of a purpose and key id valid now, or nothing.
using KeyLookup = std::function<std::optional<PublicKey>(std::uint8_t purpose, const std::string& key_id)>;

// The reader alone (step 1 of loading); the error is the reader's text.
std::expected<ComponentManifest, std::string> parse_manifest(std::string_view text);
std::string canonical_manifest_json(const ComponentManifest& m);

// All the checks of loading, over a given text and key ring.
CResult<ComponentManifest> load_manifest_text(std::string_view text, const KeyLookup& keys);

// A manifest text and the key ring it is checked against: the built-in ones,
// or a test's own, signed with keys from fixed seeds.
struct ManifestSource {
  std::string text;
  KeyLookup keys;
};

// All the checks of loading, over the source's text and keys.
CResult<ComponentManifest> load_component_manifest(const ManifestSource& source);

const ManifestEntry* find_manifest_entry(const std::vector<ManifestEntry>& entries, std::string_view key);

// The approved rule of the listing: a non-empty https URL and a digest that
// is not exactly "PENDING".
bool manifest_entry_approved(const ManifestEntry* entry);

}  // namespace lumanto::components
