#include "pdf/tools/pdf_password.h"

namespace lumanto::pdf {

std::string r6_password(std::string_view password) {
  std::string out(password);
  // Cut at the byte, even inside a character: readers cut there too.
  if (out.size() > kMaxR6PasswordBytes) out.resize(kMaxR6PasswordBytes);
  return out;
}

}  // namespace lumanto::pdf
