#pragma once
// Signs update manifests the way the platform does, with the fixed test seed
// (32 bytes of 0x01) whose public half the development build trusts.
#include <sodium.h>

#include <string>

#include "core/json.h"
#include "updater/manifest.h"

namespace lumanto::testkit {

inline void update_keypair(unsigned char (&pk)[crypto_sign_PUBLICKEYBYTES],
                           unsigned char (&sk)[crypto_sign_SECRETKEYBYTES]) {
  unsigned char seed[crypto_sign_SEEDBYTES];
  for (auto& b : seed) b = 0x01;
  crypto_sign_seed_keypair(pk, sk, seed);
}

// The Base64 signature of these bytes.
inline std::string sign_update_bytes(const std::string& bytes) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  update_keypair(pk, sk);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sk);
  char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

// The manifest with its "signature" member set over its canonical form.
inline Json sign_manifest(Json manifest) {
  manifest["signature"] = "";
  auto read = updater::read_update_manifest(manifest);
  if (!read) return manifest;
  manifest["signature"] = sign_update_bytes(updater::update_manifest_canonical_json(*read));
  return manifest;
}

}  // namespace lumanto::testkit
