#pragma once
// SHA-256 over bytes as they come (a download being written) or over a file
// read in pieces; digests are lower-case hex. OpenSSL's EVP: it uses the
// processor's SHA instructions where there are some.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

struct evp_md_ctx_st;

namespace lumanto::core {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void reset();
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything so far; the state starts afresh after it.
  std::string hex_digest();

 private:
  evp_md_ctx_st* ctx_ = nullptr;
};

std::string sha256_hex(std::string_view bytes);
std::expected<std::string, std::error_code> sha256_file_hex(const std::filesystem::path& file);

}  // namespace lumanto::core
