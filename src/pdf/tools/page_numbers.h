#pragma once
// "page-numbers-pdf": "n / total" at the foot of every page.
#include <filesystem>

#include "core/error.h"

namespace lumanto::pdf {

core::Result<void> number_pdf_pages(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace lumanto::pdf
