#pragma once
// The password as AES-256 (revision 6) encryption uses it: prepared with
// SASLprep and cut to its first 127 bytes, as the PDF standard says for that
// revision. Protect, its result check and unlock all use it, so a longer
// password opens what it locked, here and in other readers (which cut it the
// same way).
#include <string>
#include <string_view>

namespace lumanto::pdf {

inline constexpr std::size_t kMaxR6PasswordBytes = 127;

// A password SASLprep refuses (a prohibited character, text that is not
// UTF-8) is taken as its bytes, then cut the same way.
std::string r6_password(std::string_view password);

}  // namespace lumanto::pdf
