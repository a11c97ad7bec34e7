#include "components/manifest.h"

#include "core/text.h"

#include <sodium.h>

#include <mutex>
#include <nlohmann/json.hpp>


namespace lumanto::components {

namespace {

using nlohmann::json;

// Builds a DOM like nlohmann's own parser, but refuses a member name that
// appears twice in one object.
class StrictSax {
 public:
  explicit StrictSax(json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(v); }
  bool binary(json::binary_t&) { return fail("binary value"); }
  bool start_object(std::size_t) {
    if (!put(json::object())) return false;
    stack_.push_back(last_);
    return true;
  }
  bool key(std::string& k) {
    if (stack_.back()->contains(k)) return fail("duplicate field `" + k + "`");
    key_ = k;
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!put(json::array())) return false;
    stack_.push_back(last_);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    position_ = position;
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool fail(std::string why) {
    error_ = std::move(why);
    return false;
  }
  bool put(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      last_ = &root_;
    } else if (stack_.back()->is_object()) {
      last_ = &((*stack_.back())[key_] = std::move(v));
    } else {
      stack_.back()->push_back(std::move(v));
      last_ = &stack_.back()->back();
    }
    return true;
  }
  json& root_;
  std::vector<json*> stack_;
  json* last_ = nullptr;
  std::string key_;
  std::string error_;
  std::size_t position_ = 0;
};

// One record, object or positional array, read field by field in order.
class Record {
 public:
  Record(const json& v, std::vector<std::string_view> names, std::string what)
      : v_(v), names_(std::move(names)), what_(std::move(what)) {}

  std::optional<std::string> shape_error() const {
    if (!v_.is_object() && !v_.is_array()) return what_ + ": expected an object or an array";
    if (v_.is_array() && v_.size() > names_.size()) return what_ + ": too many values";
    return std::nullopt;
  }
  // The value of a field, or nullptr when absent.
  const json* get(std::size_t index) const {
    if (v_.is_object()) {
      auto it = v_.find(std::string(names_[index]));
      return it == v_.end() ? nullptr : &*it;
    }
    return index < v_.size() ? &v_[index] : nullptr;
  }
  std::expected<std::string, std::string> required_string(std::size_t i) const {
    const json* f = get(i);
    if (f == nullptr) return std::unexpected(missing(i));
    if (!f->is_string()) return std::unexpected(type_error(i, "a string"));
    return f->get<std::string>();
  }
  std::expected<std::optional<std::string>, std::string> optional_string(std::size_t i) const {
    const json* f = get(i);
    if (f == nullptr || f->is_null()) return std::optional<std::string>();
    if (!f->is_string()) return std::unexpected(type_error(i, "a string or null"));
    return std::optional<std::string>(f->get<std::string>());
  }
  std::expected<std::uint64_t, std::string> required_unsigned(std::size_t i, std::uint64_t max) const {
    const json* f = get(i);
    if (f == nullptr) return std::unexpected(missing(i));
    if (!f->is_number_unsigned() || f->get<std::uint64_t>() > max)
      return std::unexpected(type_error(i, "an integer from 0 to " + std::to_string(max)));
    return f->get<std::uint64_t>();
  }
  std::string missing(std::size_t i) const { return what_ + ": missing field `" + std::string(names_[i]) + "`"; }
  std::string type_error(std::size_t i, const std::string& want) const {
    return what_ + ": field `" + std::string(names_[i]) + "` must be " + want;
  }

 private:
  const json& v_;
  std::vector<std::string_view> names_;
  std::string what_;
};

#define TRY_FIELD(target, expr)                      \
  do {                                               \
    auto r_ = (expr);                                \
    if (!r_) return std::unexpected(r_.error());     \
    target = std::move(*r_);                         \
  } while (0)

std::expected<ManifestEntry, std::string> read_entry(const json& v, std::size_t index) {
  Record r(v, {"id", "version", "platform", "architecture", "download_url", "size_bytes", "sha256", "signature",
               "entrypoint", "archive_type", "license"},
           "components[" + std::to_string(index) + "]");
  if (auto e = r.shape_error()) return std::unexpected(*e);
  ManifestEntry e;
  TRY_FIELD(e.id, r.required_string(0));
  TRY_FIELD(e.version, r.required_string(1));
  TRY_FIELD(e.platform, r.required_string(2));
  TRY_FIELD(e.architecture, r.required_string(3));
  TRY_FIELD(e.download_url, r.required_string(4));
  TRY_FIELD(e.size_bytes, r.required_unsigned(5, UINT64_MAX));
  TRY_FIELD(e.sha256, r.required_string(6));
  TRY_FIELD(e.signature, r.optional_string(7));
  TRY_FIELD(e.entrypoint, r.required_string(8));
  TRY_FIELD(e.archive_type, r.required_string(9));
  TRY_FIELD(e.license, r.optional_string(10));
  return e;
}

}  // namespace

std::expected<ComponentManifest, std::string> parse_manifest(std::string_view text) {
  json root;
  StrictSax sax(root);
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok) return std::unexpected(sax.error().empty() ? std::string("invalid JSON") : sax.error());

  Record r(root, {"schema_version", "generated_at", "components", "signature", "key_id"}, "manifest");
  if (auto e = r.shape_error()) return std::unexpected(*e);
  ComponentManifest m;
  std::uint64_t schema = 0;
  TRY_FIELD(schema, r.required_unsigned(0, UINT32_MAX));
  m.schema_version = static_cast<std::uint32_t>(schema);
  TRY_FIELD(m.generated_at, r.required_string(1));
  const json* comps = r.get(2);
  if (comps == nullptr) return std::unexpected(r.missing(2));
  if (!comps->is_array()) return std::unexpected(r.type_error(2, "an array"));
  for (std::size_t i = 0; i < comps->size(); ++i) {
    auto e = read_entry((*comps)[i], i);
    if (!e) return std::unexpected(e.error());
    m.components.push_back(std::move(*e));
  }
  TRY_FIELD(m.signature, r.optional_string(3));
  TRY_FIELD(m.key_id, r.optional_string(4));
  return m;
}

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
  if (sodium_base642bin(raw.data(), raw.size(), sig->data(), sig->size(), nullptr, &raw_len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return v("Firma de manifiesto (base64) inválida");
  if (raw_len != crypto_sign_BYTES) return v("Firma de manifiesto inválida");
  if (crypto_sign_verify_detached(raw.data(), reinterpret_cast<const unsigned char*>(canonical.data()),
                                  canonical.size(), key->data()) != 0)
    return v("Verificación Ed25519 del manifiesto falló");
  return std::move(*m);
}

CResult<ComponentManifest> load_component_manifest(const ManifestSource& source) {
  return load_manifest_text(source.text, source.keys);
}

const ManifestEntry* find_manifest_entry(const std::vector<ManifestEntry>& entries, std::string_view key) {
  for (const auto& e : entries)
    if (e.id == key && core::iequals_ascii(e.platform, kManifestPlatform) &&
        core::iequals_ascii(e.architecture, kManifestArchitecture))
      return &e;
  return nullptr;
}

bool manifest_entry_approved(const ManifestEntry* e) {
  return e != nullptr && !e->download_url.empty() && e->sha256 != "PENDING" && e->download_url.starts_with("https://");
}

}  // namespace lumanto::components
