#include "components/digest.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <vector>

namespace lumanto::components {

namespace {

constexpr std::string_view kMultiByteSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool ascii_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Trims Unicode white space at both ends and lower-cases ASCII letters.
std::string normalise_expected(std::string_view s) {
  for (bool again = true; again && !s.empty();) {
    again = false;
    if (ascii_space(s.front())) { s.remove_prefix(1); again = true; continue; }
    for (auto m : kMultiByteSpaces)
      if (s.starts_with(m)) { s.remove_prefix(m.size()); again = true; break; }
  }
  for (bool again = true; again && !s.empty();) {
    again = false;
    if (ascii_space(s.back())) { s.remove_suffix(1); again = true; continue; }
    for (auto m : kMultiByteSpaces)
      if (s.ends_with(m)) { s.remove_suffix(m.size()); again = true; break; }
  }
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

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
