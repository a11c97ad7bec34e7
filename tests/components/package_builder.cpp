/*
 * Makes component packages on disk for tests and signs the manifests that describe them. Archives
 * are streamed entry by entry through libarchive, while installers come from a generated script
 * that makensis compiles. Both package writers report trouble through gtest's ASSERT macros, so
 * they must return void, and a failed check ends the writer but not the test that called it. A
 * package has to be complete before its hash is taken. Signing works on the canonical form of a
 * manifest, and manifest_json then renders the signed copy.
 */
#include "package_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "components/digest.h"
#include "core/json.h"
#include "core/process.h"

namespace fs = std::filesystem;

namespace lumanto::testkit {

// Names and link targets go in as given, unchecked, so a list can describe odd archives too. The
// password has no effect on Tgz.
void write_archive(const fs::path& out, ArchiveFormat format, const std::vector<ArchiveItem>& items,
                   const std::optional<std::string>& zip_password) {
  archive* a = archive_write_new();
  if (format == ArchiveFormat::Zip) {
    archive_write_set_format_zip(a);
    if (zip_password) {
      // The "zip:" prefix addresses the ZIP writer, so the format must be chosen before this call.
      ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK) << archive_error_string(a);
      ASSERT_EQ(archive_write_set_passphrase(a, zip_password->c_str()), ARCHIVE_OK);
    }
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  // Format, filter and encryption have to be settled by now, because opening starts the output.
  ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const auto& it : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, it.name.c_str());
    archive_entry_set_mtime(e, it.mtime, 0);
    archive_entry_set_perm(e, it.mode);
    switch (it.type) {
      case ArchiveItem::Type::File:
        archive_entry_set_filetype(e, AE_IFREG);
        // The size must be set before the header is written: libarchive accepts no more body bytes
        // than were declared.
        archive_entry_set_size(e, static_cast<la_int64_t>(it.content.size()));
        break;
      case ArchiveItem::Type::Dir: archive_entry_set_filetype(e, AE_IFDIR); break;
      case ArchiveItem::Type::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, it.link_target.c_str());
        break;
      case ArchiveItem::Type::Hardlink:
        // A hard link is a regular entry with a target and no body, so its content comes from the
        // entry it names.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, it.link_target.c_str());
        break;
      case ArchiveItem::Type::Fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
    }
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    if (it.type == ArchiveItem::Type::File && !it.content.empty())
      archive_write_data(a, it.content.data(), it.content.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the archive, such as ZIP's central directory.
  archive_write_close(a);
  archive_write_free(a);
}

void write_nsis_installer(const fs::path& out, const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& plugin_file) {
  // For "setup.exe" the sources go to "setup.exe.src" beside it, so installers with different
  // names don't mix payloads.
  fs::path work = out.parent_path() / (out.filename().string() + ".src");
  fs::create_directories(work / "payload");
  std::ostringstream script;
  script << "Unicode true\nName \"Fixture\"\nOutFile \"" << out.string() << "\"\n"
         << "InstallDir \"$PROGRAMFILES64\\Fixture\"\nRequestExecutionLevel user\nSetCompressor /SOLID lzma\n"
         << "Section\n";
  for (const auto& [name, content] : files) {
    fs::path src = work / "payload" / name;
    fs::create_directories(src.parent_path());
    std::ofstream(src, std::ios::binary) << content;
    fs::path rel = fs::path(name).parent_path();
    // "bin/x/a.dll" gives "\bin\x", and a bare "a.exe" gives an empty suffix, which means $INSTDIR
    // itself. File stores just the last part of the source path, so SetOutPath has to carry the
    // folder.
    std::string sub = rel.empty() ? "" : "\\" + rel.string();
    std::replace(sub.begin(), sub.end(), '/', '\\');
    script << "SetOutPath \"$INSTDIR" << sub << "\"\nFile \"" << src.string() << "\"\n";
  }
  if (!plugin_file.empty()) {
    // No subfolder is made here, so plugin_file must be a plain name, and one that differs from
    // the top-level payload files.
    fs::path src = work / "payload" / plugin_file;
    std::ofstream(src, std::ios::binary) << "plugin";
    script << "InitPluginsDir\nSetOutPath \"$PLUGINSDIR\"\nFile \"" << src.string() << "\"\n";
  }
  script << "SectionEnd\n";
  fs::path nsi = work / "fixture.nsi";
  std::ofstream(nsi) << script.str();
  core::ProcessOptions o;
  o.program = "/usr/bin/makensis";
  o.args = {"-V1", nsi.string()};
  auto r = core::run_process(o);
  // Three separate failures: makensis could not be run, it rejected the script, or it left no
  // output.
  ASSERT_TRUE(r) << "makensis: " << r.error().display();
  ASSERT_EQ(r->exit_code, 0) << r->stdout_text << r->stderr_text;
  ASSERT_TRUE(fs::exists(out));
}

// A failed hash comes back as an empty string.
std::string file_sha256(const fs::path& file) {
  auto h = components::sha256_file_hex(file);
  return h ? *h : std::string();
}

// A file that can't be opened reads as empty, the same as an empty file.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& file, const std::string& content, fs::perms mode) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  // Set after writing, so a read-only mode doesn't block the content.
  fs::permissions(file, mode);
}

TestSigner::TestSigner(unsigned char seed_byte, std::string id) : key_id(std::move(id)) {
  unsigned char seed[crypto_sign_SEEDBYTES];
  std::fill(std::begin(seed), std::end(seed), seed_byte);
  crypto_sign_seed_keypair(public_key.data(), secret_key, seed);
}

components::KeyLookup TestSigner::lookup() const {
  // Copies let the returned lookup outlive the signer.
  auto id = key_id;
  auto pk = public_key;
  return [id, pk](std::uint8_t purpose, const std::string& kid) -> std::optional<components::PublicKey> {
    if (purpose != components::kComponentKeyPurpose || kid != id) return std::nullopt;
    return pk;
  };
}

// Insertion order is kept in the output, and absent optionals become null instead of being left
// out.
std::string manifest_json(const components::ComponentManifest& m) {
  nlohmann::ordered_json j;
  j["schema_version"] = m.schema_version;
  j["generated_at"] = m.generated_at;
  j["components"] = nlohmann::ordered_json::array();
  for (const auto& e : m.components) {
    nlohmann::ordered_json o;
    o["id"] = e.id;
    o["version"] = e.version;
    o["platform"] = e.platform;
    o["architecture"] = e.architecture;
    o["download_url"] = e.download_url;
    o["size_bytes"] = e.size_bytes;
    o["sha256"] = e.sha256;
    o["signature"] = e.signature ? nlohmann::ordered_json(*e.signature) : nlohmann::ordered_json(nullptr);
    o["entrypoint"] = e.entrypoint;
    o["archive_type"] = e.archive_type;
    o["license"] = e.license ? nlohmann::ordered_json(*e.license) : nlohmann::ordered_json(nullptr);
    j["components"].push_back(o);
  }
  j["signature"] = m.signature ? nlohmann::ordered_json(*m.signature) : nlohmann::ordered_json(nullptr);
  j["key_id"] = m.key_id ? nlohmann::ordered_json(*m.key_id) : nlohmann::ordered_json(nullptr);
  return j.dump(2) + "\n";
}

std::string TestSigner::sign(components::ComponentManifest m) const {
  // Set before the canonical text is made, so that text is built from the manifest with its final
  // key id.
  m.key_id = key_id;
  std::string canonical = components::canonical_manifest_json(m);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(),
                       secret_key);
  // 64 signature bytes become 88 base64 characters, plus the closing NUL that the length macro
  // counts.
  char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
  m.signature = std::string(b64);
  return manifest_json(m);
}

}  // namespace lumanto::testkit
