#pragma once
#include <filesystem>
#include <vector>

#include "core/error.h"

namespace lumanto::pdf {

// All pages of every input, inputs in order, into one new PDF.
core::Result<void> merge_pdfs(const std::vector<std::filesystem::path>& inputs,
                              const std::filesystem::path& output);

}  // namespace lumanto::pdf
