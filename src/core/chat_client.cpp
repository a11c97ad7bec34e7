#include "core/chat_client.h"

#include <fmt/format.h>

#include <chrono>
#include <type_traits>

#include "core/ai_service.h"
#include "core/groq_keys.h"
#include "core/http_client.h"
#include "core/json.h"

namespace lumanto::core {

namespace {
constexpr std::string_view kChatPath = "/openai/v1/chat/completions";
constexpr std::string_view kModel = "llama-3.3-70b-versatile";
constexpr std::string_view kSystemMessage = "Eres un asistente útil de Lumanto Desktop.";
constexpr auto kTimeout = std::chrono::seconds(30);

}  // namespace

std::string chat_completion_body(std::string_view prompt) {
  // Members in alphabetical order, as the service's own clients send them.
  Json body = Json::object();
  body["messages"] = Json::array({Json({{"content", std::string(kSystemMessage)}, {"role", "system"}}),
                                  Json({{"content", std::string(prompt)}, {"role", "user"}})});
  body["model"] = std::string(kModel);
  body["temperature"] = 0.2;
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> llm_chat_completion(std::string_view prompt) {
  auto key = require_groq_key();
  if (!key) return fail(key.error());
  auto base = chat_completion_base_url();
  if (!base) return fail(base.error());

  http::Request request;
  request.method = "POST";
  request.url = *base + std::string(kChatPath);
  request.headers = {{"Authorization", "Bearer " + *key}, {"Content-Type", "application/json"}};
  request.sensitive_headers = {"Authorization"};
  request.body = chat_completion_body(prompt);
  request.timeout = kTimeout;
  request.scheme_policy = http::SchemePolicy::HttpsOrLoopback;
  // The key and the document's text are meant for this service alone.
  request.redirects.same_origin_only = true;

  auto response = http::send(request);
  if (!response) return fail(AppError::msg("Groq red: " + response.error().message));
  if (response->status < 200 || response->status > 299) {
    std::string_view reason = http::http_reason_phrase(response->status);
    std::string status = reason.empty() ? std::to_string(response->status)
                                        : fmt::format("{} {}", response->status, reason);
    return fail(AppError::msg(fmt::format("Groq error {}: {}", status, response->body)));
  }
  Json answer;
  try {
    answer = Json::parse(response->body);
  } catch (const std::exception& e) {
    return fail(AppError::msg(std::string("Groq JSON: ") + e.what()));
  }
  const Json* node = &answer;
  auto step = [&](auto key) -> bool {
    if constexpr (std::is_integral_v<decltype(key)>) {
      if (!node->is_array() || node->size() <= static_cast<std::size_t>(key)) return false;
      node = &(*node)[key];
    } else {
      if (!node->is_object()) return false;
      auto it = node->find(key);
      if (it == node->end()) return false;
      node = &*it;
    }
    return true;
  };
  if (step("choices") && step(0) && step("message") && step("content") && node->is_string())
    return node->get<std::string>();
  return fail(AppError::msg("Respuesta Groq vacía"));
}

}  // namespace lumanto::core
