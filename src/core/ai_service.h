#pragma once
// Where the chat-completion service lives: a build setting with the public
// service as its default, overridden through the environment (tests point it
// at a loopback peer). Read anew for every call.
#include <string>

#include "core/error.h"

namespace lumanto::core {

inline constexpr const char* kAiBaseEnv = "LUMANTO_AI_BASE";

// Scheme and host (and port) without a trailing "/". Plain http is accepted
// only for the loopback host; anything else is a Validation error.
Result<std::string> chat_completion_base_url();

}  // namespace lumanto::core
