#include "components/digest.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <vector>

#include "core/text.h"

namespace lumanto::components {

namespace {

// Unicode white space trimmed at both ends, ASCII letters lower-cased.
std::string normalise_expected(std::string_view s) { return core::ascii_lower(core::trim(s)); }

}  // namespace

CResult<std::string> sha256_file_hex(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cfail(ComponentError::io(std::error_code(errno, std::generic_category())));
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::vector<unsigned char> buf(65536);
  for (;;) {
    ssize_t r = ::read(fd, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return cfail(ComponentError::io(std::error_code(err, std::generic_category())));
    }
    if (r == 0) break;
    crypto_hash_sha256_update(&st, buf.data(), static_cast<unsigned long long>(r));
  }
  ::close(fd);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

CResult<void> verify_component_sha256(const std::filesystem::path& file, std::string_view expected) {
  std::string want = normalise_expected(expected);
  if (want == "skip") return cfail(ComponentError::validation("SHA-256 SKIP no permitido fuera de pruebas aisladas"));
  if (want.empty() || want == "pending")
    return cfail(ComponentError::validation("SHA-256 del componente no confirmado; no se instalará"));
  auto got = sha256_file_hex(file);
  if (!got) return cfail(got.error());
  if (*got != want)
    return cfail(ComponentError::validation("SHA-256 no coincide (esperado " + want + ", obtenido " + *got + ")"));
  return {};
}

}  // namespace lumanto::components
