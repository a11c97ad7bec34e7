/*
 * Checks a package's SHA-256 against the manifest's digest, taken either from a file or from a
 * digest computed earlier. Both ways first rule on the expected value, then compare texts, and any
 * refusal comes back as an error.
 */
#include "components/digest.h"

#include "core/sha256.h"
#include "core/text.h"

namespace lumanto::components {

namespace {

// Unicode white space trimmed at both ends, ASCII letters lower-cased.
std::string normalise_expected(std::string_view s) { return core::ascii_lower(core::trim(s)); }

// The manifest's digest, or why nothing may be installed against it.
CResult<std::string> expected_digest(std::string_view expected) {
  std::string want = normalise_expected(expected);
  // The value is already trimmed and lower-cased, so " SKIP " is refused here too.
  if (want == "skip") return cfail(ComponentError::validation("SHA-256 SKIP no permitido fuera de pruebas aisladas"));
  if (want.empty() || want == "pending")
    return cfail(ComponentError::validation("SHA-256 del componente no confirmado; no se instalará"));
  return want;
}

// An exact text comparison, so both sides must already be in lower case.
CResult<void> compare_digests(const std::string& got, const std::string& want) {
  if (got != want)
    return cfail(ComponentError::validation("SHA-256 no coincide (esperado " + want + ", obtenido " + got + ")"));
  return {};
}

}  // namespace

CResult<std::string> sha256_file_hex(const std::filesystem::path& file) {
  auto digest = core::sha256_file_hex(file);
  if (!digest) return cfail(ComponentError::io(digest.error()));
  return *digest;
}

// The expected value is judged first, so a package without a usable digest is refused before its
// file is read.
CResult<void> verify_component_sha256(const std::filesystem::path& file, std::string_view expected) {
  auto want = expected_digest(expected);
  if (!want) return cfail(want.error());
  auto got = sha256_file_hex(file);
  if (!got) return cfail(got.error());
  return compare_digests(*got, *want);
}

CResult<void> verify_component_digest(std::string_view digest, std::string_view expected) {
  auto want = expected_digest(expected);
  if (!want) return cfail(want.error());
  return compare_digests(core::ascii_lower(digest), *want);
}

}  // namespace lumanto::components
