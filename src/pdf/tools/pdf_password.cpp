/*
 * Prepares a password for revision 6 encryption. The text goes from UTF-8 to UTF-16, through ICU's
 * SASLprep profile and back, and is then cut to the byte limit. A failure in any of these
 * conversions gives an empty optional, on which r6_password falls back to the bytes it was given.
 */
#include "pdf/tools/pdf_password.h"

#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <memory>
#include <optional>

namespace lumanto::pdf {

namespace {

struct ProfileCloser {
  void operator()(UStringPrepProfile* p) const { usprep_close(p); }
};

std::optional<std::u16string> utf16_of(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t size = 0;
  // The first call has no buffer and only measures, so ICU's overflow error is the expected answer
  // here.
  u_strFromUTF8(nullptr, 0, &size, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  // ICU functions return at once when handed a failed status, so it must be reset before the
  // second call.
  status = U_ZERO_ERROR;
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  // The buffer fits exactly, with no room for a terminator; ICU reports that as a warning, which
  // U_FAILURE doesn't count.
  u_strFromUTF8(out.data(), size, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<std::string> utf8_of(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t size = 0;
  u_strToUTF8(nullptr, 0, &size, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(size), '\0');
  u_strToUTF8(out.data(), size, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<std::string> saslprep(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UStringPrepProfile, ProfileCloser> profile(usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
  if (U_FAILURE(status)) return std::nullopt;
  auto in = utf16_of(text);
  if (!in) return std::nullopt;
  const auto size = static_cast<int32_t>(in->size());
  // Unassigned code points are let through: a password with a newer
  // character still works, the same way on protect and unlock.
  const int32_t prepared =
      usprep_prepare(profile.get(), in->data(), size, nullptr, 0, USPREP_ALLOW_UNASSIGNED, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  status = U_ZERO_ERROR;
  std::u16string out(static_cast<std::size_t>(prepared), u'\0');
  usprep_prepare(profile.get(), in->data(), size, out.data(), prepared, USPREP_ALLOW_UNASSIGNED, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return utf8_of(out);
}

}  // namespace

std::string r6_password(std::string_view password) {
  std::string out = saslprep(password).value_or(std::string(password));
  // Cut at the byte, even inside a character: readers cut there too.
  if (out.size() > kMaxR6PasswordBytes) out.resize(kMaxR6PasswordBytes);
  return out;
}

}  // namespace lumanto::pdf
