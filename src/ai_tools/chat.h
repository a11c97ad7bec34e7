#pragma once
// The chat-completion call of the AI text tools, over the core's client: two
// models in a fixed order, the second tried only when the first fails in a
// way another model may not share; the answer trimmed.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/chat_client.h"
#include "core/error.h"

namespace lumanto::ai_tools {

using core::ChatMessage;

inline constexpr std::array<std::string_view, 2> CHAT_MODELS = {"llama-3.3-70b-versatile", "llama-3.1-8b-instant"};
inline constexpr std::chrono::milliseconds kChatRequestTimeout{90'000};

// {"model", "messages", "temperature", "max_tokens"} as compact JSON; the
// temperature is the 32-bit value widened.
std::string chat_completion_request_body(std::string_view model, const std::vector<ChatMessage>& messages,
                                         float temperature, std::uint32_t max_tokens);

// Answers the first model's trimmed answer, or the second's after a 429, a 5xx,
// a transport failure or a blank answer. `timeout` bounds each request.
core::Result<std::string> complete_chat(core::ChatClient& client, const std::vector<ChatMessage>& messages,
                                        float temperature, std::uint32_t max_tokens,
                                        std::chrono::milliseconds timeout = kChatRequestTimeout);

}  // namespace lumanto::ai_tools
