// The signed update manifest: strict reading, the canonical signed form, the
// signature checks and version comparison.
#include <gtest/gtest.h>

#include "support/update_signing.h"
#include "updater/manifest.h"

namespace lumanto {
namespace {

using updater::UpdateErrorCode;

// Has no "signature" member yet: sign_manifest or the test adds it. The cases below expect "ab" to
// pass as sha256, so the manifest checks aren't held to the length of a digest.
Json base_manifest() {
  return Json::parse(R"({
    "version": "1.0.1", "channel": "stable", "platform": "linux", "architecture": "x86_64",
    "download_url": "https://example.invalid/LumantoSetup-1.0.1.run", "size_bytes": 1234,
    "sha256": "ab", "notes": "Correcciones", "min_version": null, "published_at": 1760000000,
    "mandatory": false, "key_id": "nazixxy-jdfxvrr-8955", "schema_version": 1})");
}

// Nullopt means the manifest verified. One that can't be read fails the test and still answers
// ManifestInvalid, so the caller's comparison has a value.
std::optional<UpdateErrorCode> verify(const Json& manifest) {
  auto read = updater::read_update_manifest(manifest);
  EXPECT_TRUE(read) << read.error();
  if (!read) return UpdateErrorCode::ManifestInvalid;
  return updater::verify_update_manifest(*read, updater::build_key_lookup());
}

TEST(UpdateManifest, CanonicalFormSortsTheSignedMembersAndFillsDefaults) {
  Json m = Json::parse(R"({"version":"1.0.1","channel":"stable","platform":"linux","architecture":"x86_64",
    "download_url":"https://h/a?b=1&c=é","sha256":"AB","signature":"x","published_at":-3,
    "notes":"línea\n\"dos\"\t\u0001/","extra":{"ignored":true}})");
  auto read = updater::read_update_manifest(m);
  ASSERT_TRUE(read) << read.error();
  // The signature covers these exact bytes, so the order, the missing spaces, the é kept as UTF-8
  // and the bare slash all count. The input leaves out key_id, mandatory, min_version,
  // schema_version and size_bytes, which come out as defaults; "signature" and "extra" are
  // dropped.
  EXPECT_EQ(updater::update_manifest_canonical_json(*read),
            "{\"architecture\":\"x86_64\",\"channel\":\"stable\",\"download_url\":\"https://h/a?b=1&c=é\","
            "\"key_id\":\"nazixxy-jdfxvrr-8955\",\"mandatory\":false,\"min_version\":null,"
            "\"notes\":\"línea\\n\\\"dos\\\"\\t\\u0001/\",\"platform\":\"linux\",\"published_at\":-3,"
            "\"schema_version\":0,\"sha256\":\"AB\",\"size_bytes\":null,\"version\":\"1.0.1\"}");
}

TEST(UpdateManifest, MembersOfTheWrongTypeMakeItUnreadable) {
  // A null key_id or mandatory is refused although leaving the member out is fine. 4294967296 is
  // 2^32, one more than 32 unsigned bits hold.
  const std::pair<const char*, Json> cases[] = {
      {"signature", nullptr},  // removed below
      {"published_at", "1760000000"},
      {"published_at", 1.5},
      {"size_bytes", "12"},
      {"mandatory", nullptr},
      {"key_id", nullptr},
      {"schema_version", -1},
      {"schema_version", 4294967296ull},
      {"version", 101},
  };
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(std::string(key) + " = " + value.dump());
    Json m = base_manifest();
    m["signature"] = "x";
    if (std::string(key) == "signature")
      m.erase("signature");
    else
      m[key] = value;
    auto read = updater::read_update_manifest(m);
    ASSERT_FALSE(read);
    // The error has to name the member at fault.
    EXPECT_NE(read.error().find(key), std::string::npos) << read.error();
  }
  Json nulls = base_manifest();
  nulls["signature"] = "x";
  nulls["size_bytes"] = nullptr;
  nulls["notes"] = nullptr;
  EXPECT_TRUE(updater::read_update_manifest(nulls));
}

TEST(UpdateManifest, OnlyAnUntouchedSignatureByTheUpdateKeyVerifies) {
  const Json good = testkit::sign_manifest(base_manifest());
  const std::string sig = good["signature"];
  // Changes a copy without signing it again, so the signature still belongs to the old canonical
  // form.
  auto with = [&](const char* key, Json value) {
    Json m = good;
    m[key] = std::move(value);
    return m;
  };
  // An Ed25519 signature has 64 bytes; these are one short and one over, in well-formed Base64.
  unsigned char raw[65] = {};
  char b63[128], b65[128];
  sodium_bin2base64(b63, sizeof b63, raw, 63, sodium_base64_VARIANT_ORIGINAL);
  sodium_bin2base64(b65, sizeof b65, raw, 65, sodium_base64_VARIANT_ORIGINAL);

  // The changelog case passes because that member isn't part of the canonical form. 64 bytes make
  // 88 Base64 characters ending in "==", so cutting two removes just the padding. The last three
  // are signed after the change: their signature holds, and the refusal comes from the content.
  const std::tuple<const char*, Json, std::optional<UpdateErrorCode>> cases[] = {
      {"signed", good, std::nullopt},
      {"spaces and a line break around the signature", with("signature", "  " + sig + "\n"), std::nullopt},
      {"a member outside the list", with("changelog", "x"), std::nullopt},
      {"a space added to the notes", with("notes", "Correcciones "), UpdateErrorCode::SignatureInvalid},
      {"another version", with("version", "1.0.2"), UpdateErrorCode::SignatureInvalid},
      {"the development placeholder", with("signature", "UNSIGNED-DEV"), UpdateErrorCode::SignatureInvalid},
      {"an unknown key id", with("key_id", "other-key"), UpdateErrorCode::SignatureInvalid},
      {"the components key id", with("key_id", std::string(core::kComponentsKeyId)), UpdateErrorCode::SignatureInvalid},
      {"bad Base64", with("signature", "!!!!"), UpdateErrorCode::SignatureInvalid},
      {"unpadded Base64", with("signature", sig.substr(0, sig.size() - 2)), UpdateErrorCode::SignatureInvalid},
      {"63 bytes", with("signature", std::string(b63)), UpdateErrorCode::SignatureInvalid},
      {"65 bytes", with("signature", std::string(b65)), UpdateErrorCode::SignatureInvalid},
      {"blank sha256, signed", testkit::sign_manifest(with("sha256", "   ")), UpdateErrorCode::ManifestInvalid},
      {"a version that climbs out, signed", testkit::sign_manifest(with("version", "2.0.0/../../x")),
       UpdateErrorCode::ManifestInvalid},
      {"a version with a control character, signed", testkit::sign_manifest(with("version", "2.0.0\n")),
       UpdateErrorCode::ManifestInvalid},
  };
  for (const auto& [name, manifest, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(verify(manifest), expected);
  }
  // A manifest without a key id is checked with the update key.
  Json no_id = base_manifest();
  // sign_manifest reads the manifest before signing, so the default key id is part of what gets
  // signed.
  no_id.erase("key_id");
  EXPECT_EQ(verify(testkit::sign_manifest(no_id)), std::nullopt);
}

TEST(UpdateManifest, VersionsAreComparedWithTheRunningOne) {
  // The running version is 1.0.0. Missing parts count as zero, so "2" is newer and "1.0" is equal.
  // A suffix after a hyphen is tolerated, one after a plus sign isn't, and a number too large for
  // its type makes the version not newer instead of failing.
  const std::pair<const char*, bool> cases[] = {
      {"1.0.1", true},   {"v1.1", true},      {"2", true},          {"  v2.0.0 ", true}, {"1.0.1-beta.2", true},
      {"+1.+0.+1", true}, {"1.0.0", false},   {"1.0", false},       {"1.0.0-rc1", false}, {"1.0.1+build", false},
      {"V1.2.0", false}, {"letters", false}, {"", false},          {"0.9.9", false},
      {"1.0.99999999999999999999", false},
  };
  for (const auto& [version, newer] : cases) {
    SCOPED_TRACE(version);
    EXPECT_EQ(updater::is_newer_version(version), newer);
  }
  // A fourth part is dropped.
  EXPECT_EQ(updater::parse_version("3.4.5.6"), (updater::VersionTriple{3, 4, 5}));
}

}  // namespace
}  // namespace lumanto
