#pragma once
// SHA-256 over bytes as they come (a download being written) or over a file
// read in pieces; digests are lower-case hex.
#include <sodium.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace lumanto::core {

class Sha256 {
 public:
  Sha256() { reset(); }
  void reset() { crypto_hash_sha256_init(&state_); }
  void update(const void* data, std::size_t size) {
    crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), static_cast<unsigned long long>(size));
  }
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything so far; the state starts afresh after it.
  std::string hex_digest();

 private:
  crypto_hash_sha256_state state_;
};

std::string sha256_hex(std::string_view bytes);
std::expected<std::string, std::error_code> sha256_file_hex(const std::filesystem::path& file);

}  // namespace lumanto::core
