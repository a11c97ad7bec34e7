#pragma once
// Sealing of small secrets for the current user, in place of the Windows data
// protection interface: XChaCha20-Poly1305 under a random per-user master key
// kept in a 0600 file of a 0700 folder, with the user id and the machine id as
// associated data, so a blob copied to another account or machine won't open.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumanto::platform {

using SealKey = std::array<unsigned char, 32>;

struct SealIdentity {
  std::uint32_t uid = 0;
  std::string machine_id;
};

// The running user and /etc/machine-id (or the D-Bus copy; empty when neither
// can be read), the latter read once per process.
SealIdentity current_identity();

// Where the master key lives, given by the caller: this layer knows no
// folders of the program.
struct KeyPlace {
  // Empty: no key can be had.
  std::filesystem::path key_file;
  // Creates the folder with its parents and restricts it to its owner.
  std::function<bool(const std::filesystem::path& dir)> make_private_dir;
};

// With `create`, a missing key is made (atomically, so two first uses agree on
// one key).
std::optional<SealKey> load_master_key(const KeyPlace& place, bool create);

// Blob: version byte 1, 24-byte nonce, ciphertext with its 16-byte tag.
std::string seal_with(const SealKey& key, const SealIdentity& who, std::string_view plain);
std::optional<std::string> unseal_with(const SealKey& key, const SealIdentity& who, std::string_view sealed);

// With the master key and the current identity; nothing on any failure.
std::optional<std::string> seal(const KeyPlace& place, std::string_view plain);
std::optional<std::string> unseal(const KeyPlace& place, std::string_view sealed);

}  // namespace lumanto::platform
