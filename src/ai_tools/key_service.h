#pragma once
// The user's AI service key as the settings card sees it: test it against the
// service, remove it, and say whether the AI tools can run now.
#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/groq_keys.h"
#include "core/http_client.h"
#include "core/network_view.h"

namespace lumanto::ai_tools {

inline constexpr std::string_view kModelsPath = "/openai/v1/models";
inline constexpr std::chrono::milliseconds kKeyTestTimeout{20'000};

// Asks the service's model list with the stored key. 2xx records the key as
// good; 401 and 403 record it as refused; any other answer or none records
// nothing, so a rate limit or an outage never marks a good key as bad.
core::Result<core::GroqStatus> test_groq_connection(core::http::Client& client,
                                                    std::chrono::milliseconds timeout = kKeyTestTimeout);

// Removes the key file (a missing one is fine) and the key's record.
core::Result<void> delete_groq_key();

// What availability needs of the connection picture.
using NetworkView = core::NetworkView;

// "ready", "no_internet", "api_key_missing" or "api_key_invalid".
std::string_view ai_availability(const NetworkView& network);

}  // namespace lumanto::ai_tools
