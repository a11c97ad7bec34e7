#pragma once
// The one chat-completion request of the AI PDF tools, and where its answer
// is saved.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumanto::pdf {

inline constexpr std::size_t kAiExcerptChars = 12000;

// The first 12000 characters (code points), cut on a character boundary.
std::string truncate_chars(std::string_view text);

// The request body: model, system and user message, temperature.
std::string chat_completion_body(std::string_view prompt);

// Sends the prompt as the user message with the stored key; answers the
// model's text exactly as received.
core::Result<std::string> llm_chat_completion(std::string_view prompt);

// Writes the answer; an output named .pdf gets .txt and .result.txt instead.
// Answers the main file written.
core::Result<std::filesystem::path> write_ai_result_text(const std::filesystem::path& output, std::string_view text);

}  // namespace lumanto::pdf
