#pragma once
// The chat-completion call of the AI text tools: two models in a fixed order,
// the second tried only when the first fails in a way another model may not
// share. Kept apart from the PDF tools' single-model call; both go through the
// core's HTTP client.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumanto::ai_tools {

struct ChatMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

inline constexpr std::array<std::string_view, 2> CHAT_MODELS = {"llama-3.3-70b-versatile", "llama-3.1-8b-instant"};
inline constexpr std::string_view kChatCompletionsPath = "/openai/v1/chat/completions";
inline constexpr std::chrono::milliseconds kChatRequestTimeout{90'000};

// {"model", "messages", "temperature", "max_tokens"} as compact JSON; the
// temperature is the 32-bit value widened.
std::string chat_completion_request_body(std::string_view model, const std::vector<ChatMessage>& messages,
                                         float temperature, std::uint32_t max_tokens);

// Answers the first model's trimmed answer, or the second's after a 429, a 5xx,
// a transport failure or a blank answer. `timeout` bounds each request.
core::Result<std::string> complete_chat(const std::vector<ChatMessage>& messages, float temperature,
                                        std::uint32_t max_tokens,
                                        std::chrono::milliseconds timeout = kChatRequestTimeout);

}  // namespace lumanto::ai_tools
