/*
 * Reads an update manifest from JSON, checks its signature and compares version numbers.
 * read_update_manifest fills the struct, and verify_update_manifest rebuilds the signed bytes from
 * it with update_manifest_canonical_json, so the signature is checked against the values in use
 * and not the text received. The key comes through a KeyLookup passed in, such as the one from
 * build_key_lookup. parse_version and is_newer_version stand apart and check no signature.
 */
#include "updater/manifest.h"

#include <sodium.h>

#include <charconv>

#include "core/record_reader.h"
#include "core/text.h"
#include "core/version.h"
#include "platform_api/platform_api.h"

namespace lumanto::updater {

namespace {

// Takes one leading plus, which from_chars itself would refuse: "+7" gives 7, while "", "++7",
// "7a" and a number past 64 bits give nothing.
std::optional<std::uint64_t> read_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return n;
}

}  // namespace

std::expected<SignedUpdateManifest, std::string> read_update_manifest(const Json& v) {
  if (auto o = core::expect_struct(v, "SignedUpdateManifest"); !o) return std::unexpected(o.error().text());
  SignedUpdateManifest m;
  std::uint64_t schema_version = m.schema_version;
  auto named = [&v](std::string_view key, const core::Result<void>& read) { return core::named_field(v, key, read); };
  // The list is built before first_fault runs, so each read happens, in this order, even after an
  // earlier one failed; m may then be half filled and isn't returned.
  auto ok = platform_api::first_fault({
      named("version", core::read_text(v, "version", m.version, true)),
      named("channel", core::read_text(v, "channel", m.channel, true)),
      named("platform", core::read_text(v, "platform", m.platform, true)),
      named("architecture", core::read_text(v, "architecture", m.architecture, true)),
      named("download_url", core::read_text(v, "download_url", m.download_url, true)),
      named("size_bytes", core::read_i64(v, "size_bytes", m.size_bytes)),
      named("sha256", core::read_text(v, "sha256", m.sha256, true)),
      named("signature", core::read_text(v, "signature", m.signature, true)),
      named("notes", core::read_text(v, "notes", m.notes)),
      named("min_version", core::read_text(v, "min_version", m.min_version)),
      named("published_at", core::read_i64(v, "published_at", m.published_at, true)),
      // These may be missing (their defaults stay) but not null.
      named("mandatory", core::read_bool(v, "mandatory", m.mandatory)),
      named("key_id", core::read_text(v, "key_id", m.key_id)),
      named("schema_version", core::read_unsigned(v, "schema_version", 0xffffffffu, "u32", schema_version)),
  });
  if (!ok) return std::unexpected(ok.error());
  m.schema_version = static_cast<std::uint32_t>(schema_version);
  return m;
}

std::string update_manifest_canonical_json(const SignedUpdateManifest& m) {
  // The signer has to produce these bytes exactly: a key added, dropped, renamed or written in
  // another form makes existing signatures fail. The signature itself stays out, as it is made
  // over this text.
  Json j = Json::object();
  j["architecture"] = m.architecture;
  j["channel"] = m.channel;
  j["download_url"] = m.download_url;
  j["key_id"] = m.key_id;
  j["mandatory"] = m.mandatory;
  j["min_version"] = or_null(m.min_version);
  j["notes"] = or_null(m.notes);
  j["platform"] = m.platform;
  j["published_at"] = m.published_at;
  j["schema_version"] = m.schema_version;
  j["sha256"] = m.sha256;
  j["size_bytes"] = or_null(m.size_bytes);
  j["version"] = m.version;
  // Strings came from a parsed reply, so they are valid UTF-8; replace anyway
  // rather than throw.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

KeyLookup build_key_lookup() {
  return [](std::string_view key_id) { return core::lookup_signing_key(core::SigningPurpose::Updates, key_id); };
}

bool is_unsafe_version(std::string_view version) {
  if (version.find("..") != std::string_view::npos) return true;
  // Read as unsigned, so that bytes from 0x80 up don't count as control characters.
  for (unsigned char c : version)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return true;
  return false;
}

// Success is the empty result; a value is the reason for refusal. The plain checks run before the
// key lookup, and the Base64 is decoded only once a key is found.
std::optional<UpdateErrorCode> verify_update_manifest(const SignedUpdateManifest& m, const KeyLookup& lookup) {
  if (core::trim(m.sha256).empty() || is_unsafe_version(m.version)) return UpdateErrorCode::ManifestInvalid;
  if (m.signature == kUnsignedPlaceholder) return UpdateErrorCode::SignatureInvalid;
  auto key = lookup(m.key_id);
  if (!key) return UpdateErrorCode::SignatureInvalid;
  std::string canonical = update_manifest_canonical_json(m);
  std::string_view text = core::trim(m.signature);
  // Room for one byte more than a signature, so that 65 bytes are seen as such.
  unsigned char signature[crypto_sign_BYTES + 1];
  std::size_t length = 0;
  // Fails on a character outside the alphabet, on missing padding or when the 65 bytes are
  // exceeded. Anything else that isn't 64 bytes long falls to the length test.
  if (sodium_base642bin(signature, sizeof signature, text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != crypto_sign_BYTES)
    return UpdateErrorCode::SignatureInvalid;
  if (crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(canonical.data()),
                                  canonical.size(), key->data()) != 0)
    return UpdateErrorCode::SignatureInvalid;
  return std::nullopt;
}

// Missing or unreadable parts count as 0, and a tail from '-' is cut in the third part:
// "v1.12.3-rc.1" gives 1, 12, 3 and "1.2" gives 1, 2, 0. A fourth part is ignored.
VersionTriple parse_version(std::string_view text) {
  std::string_view v = core::trim(text);
  while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  std::uint64_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    auto dot = v.find('.');
    std::string_view piece = v.substr(0, dot);
    if (i == 2) piece = piece.substr(0, piece.find('-'));
    parts[i] = read_piece(piece).value_or(0);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

// Compared as numbers, major first, so 1.10.0 is above 1.9.9. The tail is gone by then: 1.2.3-beta
// isn't newer than 1.2.3.
bool is_newer_version(std::string_view version) { return parse_version(version) > parse_version(core::kAppVersion); }

}  // namespace lumanto::updater
