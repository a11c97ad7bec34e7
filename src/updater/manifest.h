#pragma once
// The signed update manifest: reading it strictly, its canonical signed form,
// the signature check with the update key, and version comparison.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/signing_keys.h"
#include "updater/status.h"

namespace lumanto::updater {

// The key id a manifest without one is checked with.
inline constexpr std::string_view kDefaultUpdateKeyId = core::kUpdatesKeyId;
// The signature of an unsigned development manifest, refused before any key lookup.
inline constexpr std::string_view kUnsignedPlaceholder = "UNSIGNED-DEV";

struct SignedUpdateManifest {
  std::string version;
  std::string channel;
  std::string platform;
  std::string architecture;
  std::string download_url;
  std::optional<std::int64_t> size_bytes;
  std::string sha256;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> min_version;
  std::int64_t published_at = 0;
  bool mandatory = false;
  std::string key_id = std::string(kDefaultUpdateKeyId);
  std::uint32_t schema_version = 0;
};

// The reader's reason when the value is no manifest.
std::expected<SignedUpdateManifest, std::string> read_update_manifest(const Json& value);

// The 13 members other than the signature, keys in byte order, compact.
std::string update_manifest_canonical_json(const SignedUpdateManifest& manifest);

// The verifying key for a key id, valid now.
using KeyLookup = std::function<std::optional<core::VerifyingKey>(std::string_view key_id)>;
KeyLookup build_key_lookup();

// A version that can't name a file in the updates folder: "/", "\", "..",
// NUL or another control character.
bool is_unsafe_version(std::string_view version);

// Blank sha256 or an unsafe version: ManifestInvalid; the placeholder, no key,
// bad Base64, not 64 bytes, or no match: SignatureInvalid.
std::optional<UpdateErrorCode> verify_update_manifest(const SignedUpdateManifest& manifest,
                                                      const KeyLookup& lookup);

struct VersionTriple {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};
VersionTriple parse_version(std::string_view text);
// Strictly above the running version.
bool is_newer_version(std::string_view version);

}  // namespace lumanto::updater
