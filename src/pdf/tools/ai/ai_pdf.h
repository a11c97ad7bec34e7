#pragma once
// "summarize-pdf" and "translate-pdf": the text of a PDF sent to the
// chat-completion service; the answer is saved as text.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

inline constexpr std::size_t kAiExcerptChars = 12000;

// The first 12000 characters (code points), cut on a character boundary.
std::string truncate_chars(std::string_view text);

// Writes the answer; an output named .pdf gets .txt and .result.txt instead.
// Answers the main file written.
core::Result<std::filesystem::path> write_ai_result_text(const std::filesystem::path& output, std::string_view text);

std::string summary_prompt(std::string_view excerpt);
// An empty or blank language asks for español.
std::string translation_prompt(std::string_view target_lang, std::string_view excerpt);

// Both answer the main file written (see write_ai_result_text).
core::Result<std::filesystem::path> summarize_pdf(const std::filesystem::path& input,
                                                  const std::filesystem::path& output, const ToolContext& ctx = {});
core::Result<std::filesystem::path> translate_pdf(const std::filesystem::path& input,
                                                  const std::filesystem::path& output, std::string_view target_lang,
                                                  const ToolContext& ctx = {});

}  // namespace lumanto::pdf
