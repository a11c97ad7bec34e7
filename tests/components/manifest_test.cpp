/*
 * Checks how signed manifest text becomes component records, and how a package file is compared
 * with its listed SHA-256. Most manifest tests sign sample() with a TestSigner, change the
 * resulting JSON and load it with the signer's key lookup. The signature covers a canonical form
 * of the values and not the bytes of the text, so a new layout still loads while a changed value
 * fails. Faults are compared by their full display text, which also pins the order in which the
 * loader makes its checks.
 */
#include <gtest/gtest.h>

#include "components/builtin_manifest.h"
#include "components/digest.h"
#include "components/manifest.h"
#include "core/json.h"
#include "package_builder.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace lumanto;
using namespace lumanto::components;

namespace {

// The values are positional and must follow the field order of ManifestEntry. One entry has a
// license and the other has none, so both forms pass through signing. The digests are 64-character
// fillers and match no file.
ComponentManifest sample() {
  ComponentManifest m;
  m.schema_version = 1;
  m.generated_at = "2026-07-31T00:00:00Z";
  m.components = {
      {"yt-dlp", "2026.07.04", "linux", "x86_64", "https://example.test/yt-dlp", 18226085,
       std::string(64, 'a'), std::nullopt, "yt-dlp", "raw", "Unlicense"},
      {"piper", "2023.11.14-2", "linux", "x86_64", "https://example.test/piper.tgz", 22477236,
       std::string(64, 'b'), std::nullopt, "piper", "tgz", std::nullopt},
  };
  return m;
}

// Folds success and failure into one string, so a table row can be compared in a single step and a
// mismatch prints the actual message.
std::string load_error(const std::string& text, const KeyLookup& keys) {
  auto r = load_manifest_text(text, keys);
  return r ? std::string("ok") : r.error().display();
}

}  // namespace

TEST(Manifest, SignedManifestLoadsAndLayoutDoesNotMatter) {
  testkit::TestSigner signer;
  std::string text = signer.sign(sample());
  auto m = load_manifest_text(text, signer.lookup());
  ASSERT_TRUE(m) << m.error().display();
  ASSERT_EQ(m->components.size(), 2u);
  EXPECT_EQ(m->components[0].id, "yt-dlp");
  EXPECT_FALSE(m->components[1].license);

  // Re-indented, members reordered, an unknown member added: same verdict.
  auto j = nlohmann::ordered_json::parse(text);
  // ordered_json keeps insertion order, so the members really are written in this new sequence.
  // The default json type would sort them and hide the difference.
  nlohmann::ordered_json moved;
  moved["key_id"] = j["key_id"];
  // Members the reader does not know are left out of the canonical form, so they cannot upset the
  // signature, either here or inside a component.
  moved["extra"] = {{"anything", 1}};
  moved["signature"] = j["signature"];
  moved["components"] = j["components"];
  moved["components"][0]["unknown"] = "x";
  moved["generated_at"] = j["generated_at"];
  moved["schema_version"] = j["schema_version"];
  EXPECT_EQ(load_error(moved.dump(), signer.lookup()), "ok");
  EXPECT_EQ(load_error(moved.dump(7) + "\n  \n", signer.lookup()), "ok");
}

TEST(Manifest, CanonicalFormIsCompactSortedAndMinimallyEscaped) {
  ComponentManifest m;
  // Covers each escaping case: the quote, the backslash and the control bytes 0x01 and newline are
  // escaped, while the slash, 0x7f and the two UTF-8 bytes stay as they are.
  m.generated_at = "t\"\\/\x01\x7f\xc3\xa9\n";
  m.key_id = "k";
  m.components = {{"id", "v", "linux", "x86_64", "https://u", 5, "h", std::nullopt, "e", "raw", std::nullopt}};
  // The manifest's own signature does not appear in this text, since it cannot cover itself, but
  // the signature of each component does, as null. The schema version was not set above, so the 1
  // is the default.
  EXPECT_EQ(canonical_manifest_json(m),
            "{\"components\":[{\"architecture\":\"x86_64\",\"archive_type\":\"raw\",\"download_url\":\"https://u\","
            "\"entrypoint\":\"e\",\"id\":\"id\",\"license\":null,\"platform\":\"linux\",\"sha256\":\"h\","
            "\"signature\":null,\"size_bytes\":5,\"version\":\"v\"}],\"generated_at\":\"t\\\"\\\\/\\u0001\x7f\xc3\xa9\\n\","
            "\"key_id\":\"k\",\"schema_version\":1}");
}

TEST(Manifest, TamperingAndSignatureFaults) {
  testkit::TestSigner signer;
  auto keys = signer.lookup();
  const std::string good = signer.sign(sample());
  // Parses the signed text afresh for each case, so the edits do not add up and each row shows the
  // effect of its own change.
  auto edit = [&](auto fn) {
    auto j = nlohmann::ordered_json::parse(good);
    fn(j);
    return j.dump(2);
  };
  struct Case {
    const char* label;
    std::string text;
    const char* want;
  };
  // The key id is checked first: that row also has a null signature. "EMBEDDED" and "PENDING"
  // count as unsigned only in capitals. In lower case they go to the Base64 decoder, where
  // "pending" fails because 7 is no multiple of 4, while "embedded" decodes to 6 bytes and fails
  // on length. Likewise 84 letters give 63 bytes, one short of 64. A removed license reads as null
  // and breaks the signature, but a removed entrypoint is a parse error because that field is
  // required.
  const std::vector<Case> cases = {
      {"size digit", edit([](auto& j) { j["components"][0]["size_bytes"] = 18226086; }),
       "Validación: Verificación Ed25519 del manifiesto falló"},
      {"entrypoint letter", edit([](auto& j) { j["components"][1]["entrypoint"] = "pipeR"; }),
       "Validación: Verificación Ed25519 del manifiesto falló"},
      {"license removed", edit([](auto& j) { j["components"][0].erase("license"); }),
       "Validación: Verificación Ed25519 del manifiesto falló"},
      {"empty key id", edit([](auto& j) { j["key_id"] = ""; j["signature"] = nullptr; }),
       "Validación: Manifiesto sin key_id"},
      {"null signature", edit([](auto& j) { j["signature"] = nullptr; }),
       "Validación: Manifiesto sin firma válida (producción)"},
      {"empty signature", edit([](auto& j) { j["signature"] = ""; }),
       "Validación: Manifiesto sin firma válida (producción)"},
      {"EMBEDDED", edit([](auto& j) { j["signature"] = "EMBEDDED"; }),
       "Validación: Manifiesto sin firma válida (producción)"},
      {"PENDING", edit([](auto& j) { j["signature"] = "PENDING"; }),
       "Validación: Manifiesto sin firma válida (producción)"},
      {"pending", edit([](auto& j) { j["signature"] = "pending"; }),
       "Validación: Firma de manifiesto (base64) inválida"},
      {"embedded", edit([](auto& j) { j["signature"] = "embedded"; }), "Validación: Firma de manifiesto inválida"},
      {"63 bytes", edit([](auto& j) { j["signature"] = std::string(84, 'A'); }),
       "Validación: Firma de manifiesto inválida"},
      {"whitespace in base64",
       edit([](auto& j) { std::string s = j["signature"]; j["signature"] = s.substr(0, 10) + " " + s.substr(10); }),
       "Validación: Firma de manifiesto (base64) inválida"},
      {"unknown key", edit([](auto& j) { j["key_id"] = "nazixxy-jdfxvrr-8955"; }),
       "Validación: Manifiesto con key_id no reconocido o clave expirada"},
      {"missing entrypoint", edit([](auto& j) { j["components"][0].erase("entrypoint"); }),
       "Validación: Manifiesto inválido: components[0]: missing field `entrypoint`"},
      {"negative size", edit([](auto& j) { j["components"][0]["size_bytes"] = -1; }),
       "Validación: Manifiesto inválido: components[0]: field `size_bytes` must be an integer from 0 to "
       "18446744073709551615"},
      {"fractional schema", edit([](auto& j) { j["schema_version"] = 1.5; }),
       "Validación: Manifiesto inválido: manifest: field `schema_version` must be an integer from 0 to 4294967295"},
      {"schema too big", edit([](auto& j) { j["schema_version"] = 4294967296ULL; }),
       "Validación: Manifiesto inválido: manifest: field `schema_version` must be an integer from 0 to 4294967295"},
      {"duplicate field", "{\"schema_version\":1,\"schema_version\":1}",
       "Validación: Manifiesto inválido: duplicate field `schema_version`"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.text, keys), c.want) << c.label;

  // A 65-byte signature is a length fault, not a Base64 fault.
  auto long_sig = edit([](auto& j) { j["signature"] = std::string(84, 'A') + "AAAA"; });
  EXPECT_EQ(load_error(long_sig, keys), "Validación: Firma de manifiesto inválida");
  // Trailing garbage and broken JSON name the reader's fault.
  EXPECT_TRUE(load_error(good + "x", keys).starts_with("Validación: Manifiesto inválido: ")) << load_error(good + "x", keys);
  // No key ring at all: the key is unknown.
  EXPECT_EQ(load_error(good, {}), "Validación: Manifiesto con key_id no reconocido o clave expirada");
}

TEST(Manifest, PositionalRecords) {
  testkit::TestSigner signer;
  ComponentManifest m = sample();
  m.key_id = signer.key_id;
  // Sign first, then write the same values positionally.
  auto signed_json = nlohmann::ordered_json::parse(signer.sign(m));
  nlohmann::ordered_json comps = nlohmann::ordered_json::array();
  for (auto& c : signed_json["components"]) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    // Position takes the place of the name in an array record, so this order is part of the
    // format. Swapping two names here would put values into the wrong fields.
    for (const char* k : {"id", "version", "platform", "architecture", "download_url", "size_bytes", "sha256",
                          "signature", "entrypoint", "archive_type", "license"})
      a.push_back(c[k]);
    comps.push_back(a);
  }
  // Optional values at the end may be left off.
  comps[1].erase(10);
  // The value erased above, index 10, is piper's license. It was null already, so the canonical
  // form is unchanged and the signature still holds.
  nlohmann::ordered_json root = nlohmann::ordered_json::array(
      {signed_json["schema_version"], signed_json["generated_at"], comps, signed_json["signature"], signed_json["key_id"]});
  EXPECT_EQ(load_error(root.dump(), signer.lookup()), "ok");
  // With only two values present, the first one missing is the third, platform. The error names
  // the field although the record itself carries no names.
  nlohmann::ordered_json short_entry = root;
  short_entry[2][0] = nlohmann::ordered_json::array({"yt-dlp", "1"});
  EXPECT_EQ(load_error(short_entry.dump(), signer.lookup()),
            "Validación: Manifiesto inválido: components[0]: missing field `platform`");
}

TEST(Manifest, EntryLookup) {
  auto m = sample();
  // This entry comes first but is for Windows, and the one added at the end matches but comes
  // last. The expected version is that of the entry between them, so the lookup filters by
  // platform and then takes the first match.
  m.components.insert(m.components.begin(), {"piper", "0", "windows", "x86_64", "u", 1, "h", {}, "e", "zip", {}});
  m.components.push_back({"piper", "late", "linux", "x86_64", "u", 1, "h", {}, "e", "zip", {}});
  // Platform and architecture are compared without regard to case, whereas ids must match exactly,
  // as the two failed lookups below show.
  m.components.push_back({"ffmpeg", "1", "LINUX", "X86_64", "u", 1, "h", {}, "e", "zip", {}});
  EXPECT_EQ(find_manifest_entry(m.components, "yt-dlp")->version, "2026.07.04");
  EXPECT_EQ(find_manifest_entry(m.components, "piper")->version, "2023.11.14-2");
  EXPECT_EQ(find_manifest_entry(m.components, "ffmpeg")->version, "1");
  EXPECT_EQ(find_manifest_entry(m.components, "YT-DLP"), nullptr);
  EXPECT_EQ(find_manifest_entry(m.components, "ytdlp"), nullptr);

  // The insertion above shifted the list, so index 1 is now the yt-dlp entry.
  ManifestEntry e = m.components[1];
  EXPECT_TRUE(manifest_entry_approved(&e));
  // Only the word in capitals blocks approval here. The digest check further down refuses
  // "Pending" as well.
  e.sha256 = "pending";
  EXPECT_TRUE(manifest_entry_approved(&e));
  e.sha256 = "PENDING";
  EXPECT_FALSE(manifest_entry_approved(&e));
  // Restores an acceptable digest, so that the URL is the only reason for the refusals that
  // follow.
  e.sha256 = "x";
  e.download_url = "http://example.test/x";
  EXPECT_FALSE(manifest_entry_approved(&e));
  e.download_url = "";
  EXPECT_FALSE(manifest_entry_approved(&e));
  // A failed lookup returns null, so its result can be passed straight in.
  EXPECT_FALSE(manifest_entry_approved(nullptr));
}

TEST(Digest, ExpectedTextRules) {
  testkit::TempDir dir;
  fs::path f = dir.path() / "pkg";
  testkit::write_file(f, "abc");
  // The published SHA-256 test value for the input "abc".
  const std::string hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(*sha256_file_hex(f), hex);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  struct Case {
    std::string expected;
    const char* want;  // "ok" or the display text
  };
  // The expected text is trimmed, even of the no-break space (bytes C2 A0), and compared without
  // regard to case. Blank text is treated like PENDING, and SKIP is refused in any case.
  const Case cases[] = {
      {hex, "ok"},
      {"  " + upper + "\t\xC2\xA0", "ok"},
      {"Skip", "Validación: SHA-256 SKIP no permitido fuera de pruebas aisladas"},
      {" SKIP ", "Validación: SHA-256 SKIP no permitido fuera de pruebas aisladas"},
      {"PENDING", "Validación: SHA-256 del componente no confirmado; no se instalará"},
      {"Pending", "Validación: SHA-256 del componente no confirmado; no se instalará"},
      {"   ", "Validación: SHA-256 del componente no confirmado; no se instalará"},
  };
  for (const auto& c : cases) {
    auto r = verify_component_sha256(f, c.expected);
    EXPECT_EQ(r ? std::string("ok") : r.error().display(), c.want) << c.expected;
  }
  // One character short, 63 of 64, is reported as a plain mismatch. The message shows the expected
  // text after trimming and lower-casing.
  auto mismatch = verify_component_sha256(f, " " + upper.substr(0, 63) + " ");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().display(),
            "Validación: SHA-256 no coincide (esperado " + hex.substr(0, 63) + ", obtenido " + hex + ")");
  // The refusals come before the file is read.
  EXPECT_EQ(verify_component_sha256(dir.path() / "missing", "skip").error().kind(), ComponentError::Kind::Validation);
  // A well-formed digest gets past those refusals, so the missing file now shows up as an I/O
  // error.
  EXPECT_EQ(verify_component_sha256(dir.path() / "missing", hex).error().kind(), ComponentError::Kind::Io);
}

TEST(Manifest, BuiltInManifestReadsButIsRefusedUntilSigned) {
  // parse_manifest reads the records without checking the signature, so the built-in entries can
  // be inspected here even though the full loader refuses the same manifest below.
  auto parsed = parse_manifest(builtin_manifest_text());
  ASSERT_TRUE(parsed) << parsed.error();
  for (const auto& e : parsed->components) {
    EXPECT_EQ(e.platform, "linux") << e.id;
    EXPECT_EQ(e.architecture, "x86_64") << e.id;
    // An entry with a plain http address would not pass manifest_entry_approved.
    EXPECT_TRUE(e.download_url.starts_with("https://")) << e.id;
  }
  EXPECT_NE(find_manifest_entry(parsed->components, "piper"), nullptr);
  auto loaded = load_component_manifest(builtin_manifest_source());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().display(), "Validación: Manifiesto sin firma válida (producción)");
}
