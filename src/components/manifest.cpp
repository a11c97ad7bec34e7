/*
 * Reads a component manifest, verifies its Ed25519 signature and picks entries from it.
 * load_component_manifest passes a source's text and keys to load_manifest_text, which parses
 * strictly, looks up the key that key_id names, rebuilds the canonical JSON from the parsed values
 * and checks the signature over those bytes. The signature therefore covers the values, not the
 * spacing or member order of the input. parse_manifest alone checks form only, so its result is
 * unverified.
 */
#include "components/manifest.h"

#include <fmt/format.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "core/json_parse.h"
#include "core/record_reader.h"
#include "core/text.h"

namespace lumanto::components {

namespace {

using nlohmann::json;
using Fault = std::unexpected<std::string>;
using Step = std::expected<void, std::string>;

// One record of the manifest, read by core's reader in the order of its
// fields, with the manifest's words for a fault ("components[0]: field
// `size_bytes` must be an integer from 0 to …").
class Record {
 public:
  // An object, or an array of the values in the order of `names` (values at
  // the end may be left off).
  static std::expected<Record, std::string> of(const Json& v, std::vector<std::string_view> names, std::string what) {
    // Both shape checks run before core's reader so that the fault is in the manifest's words. The
    // names are moved into the call below, so their count must be read here: an entry has 11
    // names, and an array of 12 values fails.
    if (!v.is_object() && !v.is_array()) return Fault(what + ": expected an object or an array");
    if (v.is_array() && v.size() > names.size()) return Fault(what + ": too many values");
    auto fields = core::record_object(v, {what, std::move(names), true, 0});
    if (!fields) return Fault(what + ": " + fields.error().text());
    return Record(std::move(what), std::move(*fields));
  }

  Step text(std::string_view key, std::string& out) const {
    if (auto ok = core::read_text(fields_, key, out, true); !ok) return fault(key, ok.error(), "a string");
    return {};
  }
  Step optional_text(std::string_view key, std::optional<std::string>& out) const {
    if (auto ok = core::read_text(fields_, key, out); !ok) return fault(key, ok.error(), "a string or null");
    return {};
  }
  Step whole_number(std::string_view key, std::uint64_t max, std::uint64_t& out) const {
    if (auto ok = core::read_unsigned(fields_, key, max, "u64", out, true); !ok)
      return fault(key, ok.error(), fmt::format("an integer from 0 to {}", max));
    return {};
  }
  std::expected<const Json*, std::string> list(std::string_view key) const {
    auto list = core::read_list(fields_, key, core::Presence::Required);
    if (!list) return fault(key, list.error(), "an array");
    return *list;
  }
 private:
  Record(std::string what, Json fields) : what_(std::move(what)), fields_(std::move(fields)) {}

  // A missing field in the reader's words, a value of the wrong kind in the
  // manifest's.
  Fault fault(std::string_view key, const core::AppError& read, std::string_view want) const {
    if (!fields_.contains(key)) return Fault(what_ + ": " + read.text());
    return Fault(fmt::format("{}: field `{}` must be {}", what_, key, want));
  }

  std::string what_;
  Json fields_;
};

// The braced list is evaluated in full, left to right, before the loop starts. Later reads still
// run after one has failed, and the leftmost fault is the one reported, so the order of the steps
// decides which message appears.
Step first_fault(std::initializer_list<Step> steps) {
  for (const Step& step : steps)
    if (!step) return step;
  return {};
}

std::expected<ManifestEntry, std::string> read_entry(const Json& v, std::size_t index) {
  auto r = Record::of(v,
                      {"id", "version", "platform", "architecture", "download_url", "size_bytes", "sha256",
                       "signature", "entrypoint", "archive_type", "license"},
                      "components[" + std::to_string(index) + "]");
  if (!r) return Fault(r.error());
  ManifestEntry e;
  auto read = first_fault({r->text("id", e.id), r->text("version", e.version), r->text("platform", e.platform),
                           r->text("architecture", e.architecture), r->text("download_url", e.download_url),
                           r->whole_number("size_bytes", UINT64_MAX, e.size_bytes), r->text("sha256", e.sha256),
                           r->optional_text("signature", e.signature), r->text("entrypoint", e.entrypoint),
                           r->text("archive_type", e.archive_type), r->optional_text("license", e.license)});
  if (!read) return Fault(read.error());
  return e;
}

}  // namespace

std::expected<ComponentManifest, std::string> parse_manifest(std::string_view text) {
  auto root = core::parse_json_unique_keys(text, core::UniqueKeys::Everywhere);
  if (!root) return Fault(root.error().text());

  auto r = Record::of(*root, {"schema_version", "generated_at", "components", "signature", "key_id"}, "manifest");
  if (!r) return Fault(r.error());
  ComponentManifest m;
  std::uint64_t schema = 0;
  if (auto ok = first_fault({r->whole_number("schema_version", UINT32_MAX, schema), r->text("generated_at", m.generated_at)});
      !ok)
    return Fault(ok.error());
  // The reader was given UINT32_MAX as its ceiling, so the narrowing loses nothing.
  m.schema_version = static_cast<std::uint32_t>(schema);
  auto comps = r->list("components");
  if (!comps) return Fault(comps.error());
  // The first bad entry ends the whole parse. Its message counts from 0, so the third entry is
  // components[2]. An empty array gives a manifest without entries.
  for (std::size_t i = 0; i < (*comps)->size(); ++i) {
    auto e = read_entry((**comps)[i], i);
    if (!e) return Fault(e.error());
    m.components.push_back(std::move(*e));
  }
  if (auto ok = first_fault({r->optional_text("signature", m.signature), r->optional_text("key_id", m.key_id)}); !ok)
    return Fault(ok.error());
  return m;
}

// The signature is checked against these exact bytes, so a renamed member or a null left out for
// an absent license would break verification. The top-level signature is omitted because it cannot
// cover itself, while key_id and the entries' own signatures are included. A field added to
// ManifestEntry is not covered until it is written here too.
std::string canonical_manifest_json(const ComponentManifest& m) {
  // nlohmann::json keeps members in byte order of their names and writes
  // compact text with exactly the minimal escapes the signer uses.
  json comps = json::array();
  for (const auto& e : m.components) {
    json o = json::object();
    o["architecture"] = e.architecture;
    o["archive_type"] = e.archive_type;
    o["download_url"] = e.download_url;
    o["entrypoint"] = e.entrypoint;
    o["id"] = e.id;
    o["license"] = e.license ? json(*e.license) : json(nullptr);
    o["platform"] = e.platform;
    o["sha256"] = e.sha256;
    o["signature"] = e.signature ? json(*e.signature) : json(nullptr);
    o["size_bytes"] = e.size_bytes;
    o["version"] = e.version;
    comps.push_back(std::move(o));
  }
  json root = json::object();
  root["components"] = std::move(comps);
  root["generated_at"] = m.generated_at;
  root["key_id"] = m.key_id.value_or("");
  root["schema_version"] = m.schema_version;
  // Throws when a string is not valid UTF-8, which load_manifest_text turns into a validation
  // error.
  return root.dump();
}

CResult<ComponentManifest> load_manifest_text(std::string_view text, const KeyLookup& keys) {
  auto v = [](std::string t) { return cfail(ComponentError::validation(t)); };
  auto m = parse_manifest(text);
  if (!m) return v("Manifiesto inválido: " + m.error());
  if (!m->key_id || m->key_id->empty()) return v("Manifiesto sin key_id");
  const auto& sig = m->signature;
  if (!sig || sig->empty() || *sig == "EMBEDDED" || *sig == "PENDING")
    return v("Manifiesto sin firma válida (producción)");
  // Calling an empty std::function would throw, so a source without a key ring is treated as an
  // unknown key.
  std::optional<PublicKey> key = keys ? keys(kComponentKeyPurpose, *m->key_id) : std::nullopt;
  if (!key) return v("Manifiesto con key_id no reconocido o clave expirada");
  std::string canonical;
  try {
    canonical = canonical_manifest_json(*m);
  } catch (const std::exception& ex) {
    return v(std::string("canonicalizar manifiesto: ") + ex.what());
  }
  // Room for more than 64 bytes, so that a longer signature is reported as a
  // wrong length rather than as bad Base64.
  std::vector<unsigned char> raw(sig->size() * 3 / 4 + 2);
  std::size_t raw_len = 0;
  // A 64-byte signature is 88 Base64 characters with padding, for which the buffer holds 88 * 3 /
  // 4 + 2 = 68 bytes. With a null end pointer libsodium also refuses text that goes on after the
  // Base64.
  if (sodium_base642bin(raw.data(), raw.size(), sig->data(), sig->size(), nullptr, &raw_len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return v("Firma de manifiesto (base64) inválida");
  // The verifier takes no signature length and reads 64 bytes, so the length must be settled
  // first.
  if (raw_len != crypto_sign_BYTES) return v("Firma de manifiesto inválida");
  if (crypto_sign_verify_detached(raw.data(), reinterpret_cast<const unsigned char*>(canonical.data()),
                                  canonical.size(), key->data()) != 0)
    return v("Verificación Ed25519 del manifiesto falló");
  return std::move(*m);
}

CResult<ComponentManifest> load_component_manifest(const ManifestSource& source) {
  return load_manifest_text(source.text, source.keys);
}

// Returns a pointer into entries, valid only while that vector is unchanged and alive, or null
// when nothing fits. The id must match exactly, while platform and architecture ignore ASCII case,
// so "Linux" fits "linux". Among duplicates the first wins.
const ManifestEntry* find_manifest_entry(const std::vector<ManifestEntry>& entries, std::string_view key) {
  for (const auto& e : entries)
    if (e.id == key && core::iequals_ascii(e.platform, kManifestPlatform) &&
        core::iequals_ascii(e.architecture, kManifestArchitecture))
      return &e;
  return nullptr;
}

// Takes null as not approved, so the result of find_manifest_entry can be passed straight in.
bool manifest_entry_approved(const ManifestEntry* e) {
  return e != nullptr && !e->download_url.empty() && e->sha256 != "PENDING" && e->download_url.starts_with("https://");
}

}  // namespace lumanto::components
