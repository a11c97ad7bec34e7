#include "core/chat_client.h"

#include <fmt/format.h>

#include "core/json.h"
#include "core/text.h"

namespace lumanto::core {

namespace {

std::string status_text(long status, std::string_view unknown_reason) {
  std::string_view reason = http::http_reason_phrase(status);
  if (reason.empty()) reason = unknown_reason;
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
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

template <class J>
std::string body_as(const ChatCall& call, std::string_view model) {
  J body = J::object();
  body["model"] = std::string(model);
  J list = J::array();
  for (const ChatMessage& m : call.messages) {
    J item = J::object();
    item["role"] = m.role;
    item["content"] = m.content;
    list.push_back(std::move(item));
  }
  body["messages"] = std::move(list);
  body["temperature"] = call.temperature;
  if (call.max_tokens) body["max_tokens"] = *call.max_tokens;
  return body.dump(-1, ' ', false, J::error_handler_t::replace);
}

}  // namespace

std::string chat_request_body(const ChatCall& call, std::string_view model) {
  // Json keeps members in byte order of their names; OrderedJson as set.
  return call.members_in_name_order ? body_as<nlohmann::json>(call, model) : body_as<Json>(call, model);
}

ChatClient::ChatClient() : client_(*http::Client::make()) {}

std::string cut_error_body(std::string_view body) {
  // Only the start is decoded: the rest is never shown.
  return cut_utf8(to_utf8_lossy(body.substr(0, kErrorBodyChars + 4)), kErrorBodyChars);
}

Result<std::string> ChatClient::complete(const ChatCall& call) {
  using Clock = std::chrono::steady_clock;
  std::string last_error;
  std::size_t private_from = std::string::npos;
  // The whole call, the next models included, ends within one request's
  // time; each model gets an even share of what is left, so that one that
  // never answers (or drips) leaves the next its turn.
  const auto deadline = Clock::now() + call.timeout;
  for (std::size_t i = 0; i < call.models.size(); ++i) {
    const std::string& model = call.models[i];
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    left /= static_cast<long>(call.models.size() - i);
    http::Request request;
    request.method = "POST";
    request.url = call.base_url + std::string(kChatCompletionsPath);
    request.headers = {{"Authorization", "Bearer " + call.key}, {"Content-Type", "application/json"}};
    request.sensitive_headers = {"Authorization"};
    request.body = chat_request_body(call, model);
    request.timeout = left;
    request.scheme_policy = http::SchemePolicy::HttpsOrLoopback;
    // The key and the prompt are meant for this service alone.
    request.redirects.same_origin_only = true;

    auto response = client_.send(request);
    if (!response) {
      last_error = "Groq red: " + response.error().message;
      private_from = std::string::npos;
      continue;
    }
    const long status = response->status;
    if (status < 200 || status > 299) {
      last_error = fmt::format("Groq error {}: ", status_text(status, call.unknown_status_reason));
      private_from = last_error.size();
      last_error += cut_error_body(response->body);
      if (status == 429 || (status >= 500 && status <= 599)) continue;
      return fail(AppError::msg(last_error).with_private_tail(private_from));
    }
    Json reply;
    try {
      reply = Json::parse(response->body);
    } catch (const std::exception& e) {
      // The parser quotes what it last read, which may be any bytes.
      return fail(AppError::msg("Groq JSON: " + to_utf8_lossy(e.what())));
    }
    if (auto content = answer_content(reply)) {
      if (!call.trim_answer) return std::move(*content);
      std::string_view answer = trim(*content);
      if (!answer.empty()) return std::string(answer);
    }
    last_error = "Respuesta Groq vacía";
    private_from = std::string::npos;
  }
  if (last_error.empty()) return fail(AppError::msg("No se pudo completar la solicitud de IA"));
  return fail(AppError::msg(last_error).with_private_tail(private_from));
}

}  // namespace lumanto::core
