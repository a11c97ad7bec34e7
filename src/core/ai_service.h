#pragma once
// Where the chat-completion service lives: a build setting with the public
// service as its default, overridden through the environment (tests point it
// at a loopback peer). Shared by every AI tool of the host.
#include <string>

#include "core/error.h"
#include "core/http_client.h"

namespace lumanto::core {

inline constexpr const char* kAiBaseEnv = "LUMANTO_AI_BASE";

// Scheme and host (and port) without a trailing "/". Plain http is accepted
// only for the loopback host; anything else is a Validation error.
Result<std::string> chat_completion_base_url();

// The HTTP client of every call to that service: a call rides the connection
// an earlier one left open instead of connecting (and for https, shaking
// hands) again. Shared by all threads; lives as long as the process.
http::Client& ai_service_client();

}  // namespace lumanto::core
