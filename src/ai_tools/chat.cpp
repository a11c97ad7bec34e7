#include "ai_tools/chat.h"

#include <fmt/format.h>

#include "core/ai_service.h"
#include "core/groq_keys.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/settings.h"
#include "core/text.h"

namespace lumanto::ai_tools {

namespace {

std::string status_text(long status) {
  std::string_view reason = core::http::http_reason_phrase(status);
  return fmt::format("{} {}", status, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

// choices[0].message.content when it is a string; nothing otherwise.
std::optional<std::string> answer_content(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const Json& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

}  // namespace

std::string chat_completion_request_body(std::string_view model, const std::vector<ChatMessage>& messages,
                                         float temperature, std::uint32_t max_tokens) {
  Json body = Json::object();
  body["model"] = std::string(model);
  Json list = Json::array();
  for (const ChatMessage& m : messages) {
    Json item = Json::object();
    item["role"] = m.role;
    item["content"] = m.content;
    list.push_back(std::move(item));
  }
  body["messages"] = std::move(list);
  body["temperature"] = static_cast<double>(temperature);
  body["max_tokens"] = max_tokens;
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

core::Result<std::string> complete_chat(const std::vector<ChatMessage>& messages, float temperature,
                                        std::uint32_t max_tokens, std::chrono::milliseconds timeout) {
  auto settings = core::load_app_settings();
  if (!settings) return core::fail(settings.error());
  auto key = core::require_groq_key(&*settings);
  if (!key) return core::fail(key.error());
  // A key saved before such keys were refused must not reach the header.
  if (auto checked = core::check_groq_key_text(*key); !checked) return core::fail(checked.error());
  auto base = core::chat_completion_base_url();
  if (!base) return core::fail(base.error());
  core::http::Client& client = core::ai_service_client();

  std::string last_error;
  for (std::string_view model : CHAT_MODELS) {
    core::http::Request request;
    request.method = "POST";
    request.url = *base + std::string(kChatCompletionsPath);
    request.headers = {{"Authorization", "Bearer " + *key}, {"Content-Type", "application/json"}};
    request.sensitive_headers = {"Authorization"};
    request.body = chat_completion_request_body(model, messages, temperature, max_tokens);
    request.timeout = timeout;
    request.scheme_policy = core::http::SchemePolicy::HttpsOrLoopback;
    // The key and the prompt are meant for this service alone.
    request.redirects.same_origin_only = true;

    auto response = client.send(request);
    if (!response) {
      last_error = "Groq red: " + response.error().message;
      continue;
    }
    const long status = response->status;
    if (status < 200 || status > 299) {
      last_error = fmt::format("Groq error {}: {}", status_text(status), core::to_utf8_lossy(response->body));
      if (status == 429 || (status >= 500 && status <= 599)) continue;
      return core::fail(core::AppError::msg(last_error));
    }
    Json reply;
    try {
      reply = Json::parse(response->body);
    } catch (const std::exception& e) {
      // The parser quotes what it last read, which may be any bytes.
      return core::fail(core::AppError::msg("Groq JSON: " + core::to_utf8_lossy(e.what())));
    }
    if (auto content = answer_content(reply)) {
      std::string_view answer = core::trim(*content);
      if (!answer.empty()) return std::string(answer);
    }
    last_error = "Respuesta Groq vacía";
  }
  if (last_error.empty()) return core::fail(core::AppError::msg("No se pudo completar la solicitud de IA"));
  return core::fail(core::AppError::msg(last_error));
}

}  // namespace lumanto::ai_tools
