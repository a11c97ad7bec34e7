#pragma once
// The public keys that may sign the update and component manifests. The key
// values come from the build configuration; each is bound to one purpose and a
// validity window.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumanto::core {

enum class SigningPurpose { Updates, Components };

inline constexpr std::string_view kUpdatesKeyId = "nazixxy-jdfxvrr-8955";
inline constexpr std::string_view kComponentsKeyId = "ywcgddz-pzwkrfjdsu-3733";

struct SigningKeyEntry {
  SigningPurpose purpose;
  std::string key_id;
  // Ed25519 public key, 44 characters of standard Base64.
  std::string public_key;
  std::int64_t valid_from = 0;                 // Unix seconds, inclusive
  std::optional<std::int64_t> valid_until;     // inclusive; none: no end
};

using SigningKeyRing = std::vector<SigningKeyEntry>;
using VerifyingKey = std::array<unsigned char, 32>;

// The ring of this build. Tests check against rings of their own, made from
// fixed seeds, through the lookup that takes a ring.
SigningKeyRing signing_key_ring();

// The key for this purpose and exact key id in the build's ring, valid now;
// nothing otherwise (unknown id, other purpose, outside the window,
// malformed key).
std::optional<VerifyingKey> lookup_signing_key(SigningPurpose purpose, std::string_view key_id);
std::optional<VerifyingKey> lookup_signing_key(const SigningKeyRing& ring, SigningPurpose purpose,
                                               std::string_view key_id, std::int64_t now_unix);

}  // namespace lumanto::core
