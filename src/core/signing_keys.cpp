/*
 * Finds the public key that may verify a signature for a given purpose, and hands it out only as
 * 32 checked bytes. The short lookup supplies the build's ring and the current time to the full
 * one, which selects an entry, tests its time window, decodes its Base64 text and then tests the
 * bytes. Each failure gives the same empty answer, so callers can't tell the reasons apart.
 */
#include "core/signing_keys.h"

#include <sodium.h>

#include <algorithm>

#include "core/clock.h"
#include "core/text.h"

#ifndef LUMANTO_UPDATES_SIGNING_KEY
#define LUMANTO_UPDATES_SIGNING_KEY ""
#endif
#ifndef LUMANTO_COMPONENTS_SIGNING_KEY
#define LUMANTO_COMPONENTS_SIGNING_KEY ""
#endif

namespace lumanto::core {

namespace {

constexpr std::int64_t kKeysValidFrom = 1720000000;  // 2024-07-03 09:46:40 UTC

std::int64_t now_unix() { return std::max<std::int64_t>(unix_now(), 0); }

}  // namespace

SigningKeyRing signing_key_ring() {
  return {
      {SigningPurpose::Updates, std::string(kUpdatesKeyId), LUMANTO_UPDATES_SIGNING_KEY, kKeysValidFrom, {}},
      {SigningPurpose::Components, std::string(kComponentsKeyId), LUMANTO_COMPONENTS_SIGNING_KEY, kKeysValidFrom, {}},
  };
}

std::optional<VerifyingKey> lookup_signing_key(SigningPurpose purpose, std::string_view key_id) {
  return lookup_signing_key(signing_key_ring(), purpose, key_id, now_unix());
}

std::optional<VerifyingKey> lookup_signing_key(const SigningKeyRing& ring, SigningPurpose purpose,
                                               std::string_view key_id, std::int64_t now) {
  // sodium_init may be called repeatedly: it returns 1 when the library is already set up, so only
  // a negative result is a failure.
  if (sodium_init() < 0) return std::nullopt;
  // The first match decides. If it is outside its window, a later entry with the same purpose and
  // id isn't tried.
  auto it = std::find_if(ring.begin(), ring.end(),
                         [&](const SigningKeyEntry& e) { return e.purpose == purpose && e.key_id == key_id; });
  if (it == ring.end()) return std::nullopt;
  if (now < it->valid_from) return std::nullopt;
  if (it->valid_until && now > *it->valid_until) return std::nullopt;

  std::string_view text = trim(it->public_key);
  // Room for more than 32 bytes, so that a longer key is seen and refused.
  unsigned char decoded[64];
  std::size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium stops at a foreign character without failing, so the end
  // must be compared too. A 44-character key with one "=" decodes to 44 / 4 * 3 - 1 = 32 bytes.
  if (sodium_base642bin(decoded, sizeof decoded, text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  if (len != 32) return std::nullopt;
  if (std::all_of(decoded, decoded + 32, [](unsigned char b) { return b == 0; })) return std::nullopt;
  if (crypto_core_ed25519_is_valid_point(decoded) != 1) return std::nullopt;
  VerifyingKey key;
  std::copy(decoded, decoded + 32, key.begin());
  return key;
}

}  // namespace lumanto::core
