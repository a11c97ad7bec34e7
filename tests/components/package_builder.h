#pragma once
// Component packages made in the test: ZIP and TGZ archives through
// libarchive's writer, NSIS installers through makensis, and manifests signed
// with a test key made from a fixed seed.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "components/manifest.h"

namespace lumanto::testkit {

struct ArchiveItem {
  enum class Type { File, Dir, Symlink, Hardlink, Fifo };
  std::string name;
  std::string content;
  Type type = Type::File;
  mode_t mode = 0644;
  std::int64_t mtime = 1700000000;
  std::string link_target;
};

enum class ArchiveFormat { Zip, Tgz };

void write_archive(const std::filesystem::path& out, ArchiveFormat format, const std::vector<ArchiveItem>& items,
                   const std::optional<std::string>& zip_password = std::nullopt);

// An NSIS installer holding `files` (name → content) under $INSTDIR, plus a
// plug-in file under $PLUGINSDIR. Fails the test when makensis is missing.
void write_nsis_installer(const std::filesystem::path& out,
                          const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& plugin_file = "");

std::string file_sha256(const std::filesystem::path& file);
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content, std::filesystem::perms mode = std::filesystem::perms(0644));

// A key pair from a fixed seed; the test key ring answers it for one key id.
struct TestSigner {
  explicit TestSigner(unsigned char seed_byte = 7, std::string key_id = "test-components-1");
  std::string key_id;
  components::PublicKey public_key{};
  unsigned char secret_key[64]{};
  components::KeyLookup lookup() const;
  // Sets key_id and the signature of the manifest and writes it as JSON.
  std::string sign(components::ComponentManifest manifest) const;
};

std::string manifest_json(const components::ComponentManifest& m);

}  // namespace lumanto::testkit
