#pragma once
// The one chat-completion client: a conversation sent to the service's
// "/openai/v1/chat/completions" with the user's key, each model of a list
// tried in turn, the answer read from the first choice's message. Every
// subsystem that asks the model goes through it with its own settings.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/http_client.h"

namespace lumanto::core {

inline constexpr std::string_view kChatCompletionsPath = "/openai/v1/chat/completions";

struct ChatMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

struct ChatCall {
  // Scheme and host of the service, without a trailing "/".
  std::string base_url;
  std::string key;
  // Tried in this order; the next only after a 429, a 5xx, a transport
  // failure or no answer. Any other failure ends the call.
  std::vector<std::string> models;
  std::vector<ChatMessage> messages;
  double temperature = 0;
  std::optional<std::uint32_t> max_tokens;
  // The body's members in byte order of their names; else model, messages
  // (role, content), temperature, max_tokens.
  bool members_in_name_order = false;
  // Bounds the whole call, every model tried included: each gets an even
  // share of the time left.
  std::chrono::milliseconds timeout{90'000};
  // The answer trimmed, a blank one counting as no answer; else as written.
  bool trim_answer = false;
  // Put after a status that has no standard reason phrase ("Groq error 599
  // <this>: …"); empty: the number alone.
  std::string unknown_status_reason;
};

// How much of an error answer's body its error text keeps: a service may
// echo the whole request (megabytes of a user's document) in it.
inline constexpr std::size_t kErrorBodyChars = 300;
// The body as UTF-8, cut to kErrorBodyChars bytes on a character boundary
// and marked with "…" when longer.
std::string cut_error_body(std::string_view body);

// The request body of one attempt, compact JSON.
std::string chat_request_body(const ChatCall& call, std::string_view model);

// Keeps its connections to the service open between calls. Safe to share
// between threads; the program holds one and hands it to the tools.
class ChatClient {
 public:
  ChatClient();
  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  // The model's answer, or a Message error: "Groq red: …", "Groq error
  // <status>: <body, cut>" (the body never logged), "Groq JSON: …" or
  // "Respuesta Groq vacía".
  Result<std::string> complete(const ChatCall& call);

  // For the service's other calls (the key test).
  http::Client& http() { return client_; }

 private:
  http::Client client_;
};

}  // namespace lumanto::core
