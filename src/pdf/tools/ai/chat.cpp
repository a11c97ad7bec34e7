/*
 * Sends one prompt to a chat-completion service over HTTP, takes the model's text out of the JSON
 * reply, and separately writes such a text to disk. The key and the base address are both obtained
 * before the request is built. A failed transfer, a status outside 2xx, malformed JSON and a reply
 * without the expected text each become an error with its own message. Saving is not part of the
 * request: the caller passes the text on.
 */
#include "pdf/tools/ai/chat.h"

#include <fmt/format.h>

#include <chrono>
#include <type_traits>

#include "components/downloader.h"
#include "core/ai_service.h"
#include "core/atomic_file.h"
#include "core/groq_keys.h"
#include "core/http_client.h"
#include "core/json.h"
#include "pdf/paths.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kChatPath = "/openai/v1/chat/completions";
constexpr std::string_view kModel = "llama-3.3-70b-versatile";
constexpr std::string_view kSystemMessage = "Eres un asistente útil de Lumanto Desktop.";
constexpr auto kTimeout = std::chrono::seconds(30);

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string truncate_chars(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    // Here i is the first byte of the character after the last one kept, so no multi-byte sequence
    // is split.
    if (chars == kAiExcerptChars) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

std::string chat_completion_body(std::string_view prompt) {
  // Members in alphabetical order, as the service's own clients send them.
  Json body = Json::object();
  body["messages"] = Json::array({Json({{"content", std::string(kSystemMessage)}, {"role", "system"}}),
                                  Json({{"content", std::string(prompt)}, {"role", "user"}})});
  body["model"] = std::string(kModel);
  body["temperature"] = 0.2;
  // With the default handler dump throws on invalid UTF-8; replace writes U+FFFD instead, so a
  // damaged prompt still gives a valid body. The indent of -1 keeps it on one line.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

core::Result<std::string> llm_chat_completion(std::string_view prompt) {
  auto key = core::require_groq_key();
  if (!key) return core::fail(key.error());
  auto base = core::chat_completion_base_url();
  if (!base) return core::fail(base.error());

  core::http::Request request;
  request.method = "POST";
  request.url = *base + std::string(kChatPath);
  request.headers = {{"Authorization", "Bearer " + *key}, {"Content-Type", "application/json"}};
  request.sensitive_headers = {"Authorization"};
  request.body = chat_completion_body(prompt);
  request.timeout = kTimeout;
  request.scheme_policy = core::http::SchemePolicy::HttpsOrLoopback;

  auto response = core::http::send(request);
  if (!response) return core::fail(core::AppError::msg("Groq red: " + response.error().message));
  // The message shows the code with its phrase when one is known, as in "429 Too Many Requests",
  // else the bare number, followed by the reply's body.
  if (response->status < 200 || response->status > 299) {
    std::string_view reason = components::http_reason_phrase(response->status);
    std::string status = reason.empty() ? std::to_string(response->status)
                                        : fmt::format("{} {}", response->status, reason);
    return core::fail(core::AppError::msg(fmt::format("Groq error {}: {}", status, response->body)));
  }
  Json answer;
  try {
    answer = Json::parse(response->body);
  } catch (const std::exception& e) {
    return core::fail(core::AppError::msg(std::string("Groq JSON: ") + e.what()));
  }
  const Json* node = &answer;
  // Moves node one level down, by index for an integer key and by member name otherwise. A wrong
  // type or a missing entry answers false and leaves node where it was. The size test is needed
  // because operator[] on a const array does not check bounds.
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
  // The chain reads choices[0].message.content and stops at the first step that fails, so an
  // unexpected shape ends in the error below and not in an exception.
  if (step("choices") && step(0) && step("message") && step("content") && node->is_string())
    return node->get<std::string>();
  return core::fail(core::AppError::msg("Respuesta Groq vacía"));
}

core::Result<fs::path> write_ai_result_text(const fs::path& raw_output, std::string_view text) {
  const fs::path output = normalize_path(raw_output.native());
  if (auto made = ensure_parent_dir(output); !made) return core::fail(made.error());
  if (lower_extension(output) != "pdf") {
    if (auto written = core::write_file_atomic(output, text); !written) return core::fail(written.error());
    return output;
  }
  // replace_extension changes the last extension alone: "a.b.pdf" gives "a.b.txt" and
  // "a.b.result.txt". Both files get the same text.
  fs::path main = output, second = output;
  main.replace_extension("txt");
  second.replace_extension("result.txt");
  for (const fs::path& file : {main, second})
    if (auto written = core::write_file_atomic(file, text); !written) return core::fail(written.error());
  return main;
}

}  // namespace lumanto::pdf
