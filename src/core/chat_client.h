#pragma once
// The chat-completion client: one request with the stored AI key, the answer
// as the model wrote it. Every subsystem that asks the model goes through it.
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumanto::core {

// The request body: model, system and user message, temperature.
std::string chat_completion_body(std::string_view prompt);

// Sends the prompt as the user message with the stored key; answers the
// model's text exactly as received.
Result<std::string> llm_chat_completion(std::string_view prompt);

}  // namespace lumanto::core
