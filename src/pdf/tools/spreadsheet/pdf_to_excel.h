#pragma once
// "pdf-to-excel": the positioned text of every page rebuilt into the rows and
// columns of a worksheet of its own.
#include <filesystem>

#include "core/error.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

core::Result<void> pdf_to_excel(const std::filesystem::path& input, const std::filesystem::path& output,
                                const ToolContext& ctx = {});

}  // namespace lumanto::pdf
