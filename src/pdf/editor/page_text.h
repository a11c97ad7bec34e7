#pragma once
// The text of a page as the editor lists and reads it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/editor/editor.h"

namespace lumanto::pdf::editor {

// Lines of a text, each trimmed, empty ones left out.
std::vector<std::string> split_text_lines(std::string_view text);
// The plain text of one page of the working copy.
core::Result<std::string> page_plain_text(const std::filesystem::path& working, std::uint64_t page_index,
                                          std::uint64_t page_count);

}  // namespace lumanto::pdf::editor
