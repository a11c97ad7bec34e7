/*
 * Builds a ring of test keys and checks which lookups by purpose, key id and time find one. The
 * keys are Ed25519 public keys made by libsodium from fixed seeds and written in base64, the form
 * the ring stores. A second test looks at the ring the build itself carries.
 */
#include "core/signing_keys.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace lumanto {
namespace {

using core::SigningPurpose;

// The library's length counts a closing NUL, which the last step drops: 32 bytes need 45
// characters of room and give a 44-character string.
std::string b64(const unsigned char* bytes, std::size_t n) {
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Test keys from fixed seeds.
std::string public_key_from_seed(unsigned char fill) {
  unsigned char seed[crypto_sign_SEEDBYTES];
  std::fill(std::begin(seed), std::end(seed), fill);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  // The same seed gives the same pair on each run, so the expected keys are stable; the secret
  // half is not used.
  crypto_sign_seed_keypair(pk, sk, seed);
  return b64(pk, sizeof pk);
}

TEST(SigningKeys, LookupRules) {
  // Returns 1 when the library was already initialised and a negative number on failure, so both 0
  // and 1 pass.
  ASSERT_GE(sodium_init(), 0);
  const std::string updates = public_key_from_seed(1);
  const std::string components = public_key_from_seed(2);
  // The 31- and 33-byte arrays begin with 1, so they differ from a usable key by length and are
  // not all zero.
  unsigned char zeros[32] = {0}, bytes31[31] = {1}, bytes33[33] = {1};
  // The Components key is wrapped in blanks and a line feed, which the lookup must tolerate.
  // "unpadded" drops the closing "=" and keeps 43 of 44 characters, which must be refused.
  core::SigningKeyRing ring = {
      {SigningPurpose::Updates, "nazixxy-jdfxvrr-8955", updates, 1720000000, {}},
      {SigningPurpose::Components, "ywcgddz-pzwkrfjdsu-3733", "  " + components + "\n", 1720000000, {}},
      {SigningPurpose::Updates, "ending", updates, 100, 200},
      {SigningPurpose::Updates, "zeros", b64(zeros, 32), 0, {}},
      {SigningPurpose::Updates, "short", b64(bytes31, 31), 0, {}},
      {SigningPurpose::Updates, "long", b64(bytes33, 33), 0, {}},
      {SigningPurpose::Updates, "unpadded", updates.substr(0, 43), 0, {}},
      {SigningPurpose::Updates, "not-a-point", std::string(43, '/') + "=", 0, {}},
  };
  struct Case {
    SigningPurpose purpose;
    const char* id;
    std::int64_t now;
    bool found;
  };
  // Both ends of a key's time belong to it: "ending" runs from 100 to 200, so 100 and 200 find it
  // and 201 does not. An id known under another purpose, or written in another case, finds
  // nothing.
  const Case cases[] = {
      {SigningPurpose::Updates, "nazixxy-jdfxvrr-8955", 1720000000, true},
      {SigningPurpose::Updates, "nazixxy-jdfxvrr-8955", 1719999999, false},
      {SigningPurpose::Components, "ywcgddz-pzwkrfjdsu-3733", 1720000000, true},
      {SigningPurpose::Components, "nazixxy-jdfxvrr-8955", 1800000000, false},
      {SigningPurpose::Updates, "NAZIXXY-JDFXVRR-8955", 1800000000, false},
      {SigningPurpose::Updates, "unknown", 1800000000, false},
      {SigningPurpose::Updates, "ending", 100, true},
      {SigningPurpose::Updates, "ending", 200, true},
      {SigningPurpose::Updates, "ending", 201, false},
      {SigningPurpose::Updates, "zeros", 1, false},
      {SigningPurpose::Updates, "short", 1, false},
      {SigningPurpose::Updates, "long", 1, false},
      {SigningPurpose::Updates, "unpadded", 1, false},
      {SigningPurpose::Updates, "not-a-point", 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::lookup_signing_key(ring, c.purpose, c.id, c.now).has_value(), c.found) << c.id << " " << c.now;

  auto key = core::lookup_signing_key(ring, SigningPurpose::Updates, "nazixxy-jdfxvrr-8955", 1720000000);
  // Encoding the returned bytes again must give the ring's own text, so the lookup decoded the
  // right key.
  EXPECT_EQ(b64(key->data(), key->size()), updates);
}

TEST(SigningKeys, TheBuildRingHoldsOneKeyPerPurpose) {
  auto ring = core::signing_key_ring();
  // Stops here on another size, since the lines below index both entries. Their order is part of
  // the expectation.
  ASSERT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring[0].purpose, SigningPurpose::Updates);
  EXPECT_EQ(ring[0].key_id, "nazixxy-jdfxvrr-8955");
  EXPECT_EQ(ring[1].purpose, SigningPurpose::Components);
  EXPECT_EQ(ring[1].key_id, "ywcgddz-pzwkrfjdsu-3733");
}

}  // namespace
}  // namespace lumanto
