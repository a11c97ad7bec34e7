#pragma once
// "sign-pdf": a small text line in the lower left corner of every page (a
// visible stamp, not a cryptographic signature).
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumanto::pdf {

// "Firmado: <text>" for a text that is not blank, else "Firmado con Lumanto".
std::string signature_label(std::string_view text);

core::Result<void> sign_pdf(const std::filesystem::path& input, std::string_view text,
                            const std::filesystem::path& output);

}  // namespace lumanto::pdf
