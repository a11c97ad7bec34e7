/*
 * Computes SHA-256 digests as hex text, from bytes given piece by piece or from a whole file. Both
 * free functions drive a Sha256 object in the same way: construct it, call update for the data,
 * then take hex_digest. A failing OpenSSL call ends the process, so the errors a caller gets back
 * are those of opening and reading the file.
 */
#include "core/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace lumanto::core {

namespace {
// Out of memory is the only way these fail with a valid context and SHA-256.
void check(int ok) {
  if (ok != 1) std::abort();
}
}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) std::abort();
  reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

// The source is left without a context; after this it may only be destroyed or assigned to.
Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(ctx_, other.ctx_);
  return *this;
}

void Sha256::reset() { check(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr)); }

void Sha256::update(const void* data, std::size_t size) { check(EVP_DigestUpdate(ctx_, data, size)); }

std::string Sha256::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  check(EVP_DigestFinal_ex(ctx_, digest, &size));
  reset();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(size * 2, '0');
  for (unsigned int i = 0; i < size; ++i) {
    // The high four bits come first: 0xAF gives 10 and 15, hence "af". The 32 bytes of a digest
    // become 64 characters.
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  return hex;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex_digest();
}

std::expected<std::string, std::error_code> sha256_file_hex(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  Sha256 h;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    h.update(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return h.hex_digest();
}

}  // namespace lumanto::core
