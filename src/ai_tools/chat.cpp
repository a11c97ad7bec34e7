/*
 * Fits the AI text tools onto the core's chat client. tool_call() fills in what the tools'
 * requests have in common, and both the body builder and the real call go through it, so the two
 * can't drift apart. complete_chat() gathers settings, key and address in turn and returns the
 * first failure before the client is called.
 */
#include "ai_tools/chat.h"

#include "core/ai_service.h"
#include "core/groq_keys.h"
#include "core/settings.h"

namespace lumanto::ai_tools {

namespace {

core::ChatCall tool_call(const std::vector<ChatMessage>& messages, float temperature, std::uint32_t max_tokens) {
  core::ChatCall call;
  call.models.assign(CHAT_MODELS.begin(), CHAT_MODELS.end());
  call.messages = messages;
  // Widening keeps the float's rounding: 0.55f becomes about 0.5500000119, not 0.55.
  call.temperature = static_cast<double>(temperature);
  call.max_tokens = max_tokens;
  call.trim_answer = true;
  call.unknown_status_reason = "<unknown status code>";
  return call;
}

}  // namespace

std::string chat_completion_request_body(std::string_view model, const std::vector<ChatMessage>& messages,
                                         float temperature, std::uint32_t max_tokens) {
  return core::chat_request_body(tool_call(messages, temperature, max_tokens), model);
}

core::Result<std::string> complete_chat(core::ChatClient& client, const std::vector<ChatMessage>& messages,
                                        float temperature, std::uint32_t max_tokens,
                                        std::chrono::milliseconds timeout) {
  auto settings = core::load_app_settings();
  if (!settings) return core::fail(settings.error());
  auto key = core::require_groq_key(&*settings);
  if (!key) return core::fail(key.error());
  // A key saved before such keys were refused must not reach the header.
  if (auto checked = core::check_groq_key_text(*key); !checked) return core::fail(checked.error());
  auto base = core::chat_completion_base_url();
  if (!base) return core::fail(base.error());

  // Address, key and timeout are added only here, so chat_completion_request_body() needs no
  // stored key.
  core::ChatCall call = tool_call(messages, temperature, max_tokens);
  call.base_url = std::move(*base);
  call.key = std::move(*key);
  call.timeout = timeout;
  return client.complete(call);
}

}  // namespace lumanto::ai_tools
