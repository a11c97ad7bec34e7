#pragma once
// The AI text tools: fifteen slugs, each a Spanish system prompt built from a
// preamble, the shared rules and the tool's own instructions, where the options
// only choose among fixed phrases.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_tools/chat.h"
#include "core/error.h"
#include "core/json.h"

namespace lumanto::ai_tools {

struct AiToolOptions {
  std::string text;
  std::string length;
  std::string tone;
  std::string email_type;
  std::string recipient;
  std::string subject_hint;
  std::string level;
  std::string style;
  std::uint32_t count = 0;
  std::string topic;
  std::vector<ChatMessage> messages;
  Json fields;  // null when absent
};

struct AiPrompt {
  std::string system;
  std::string user;
  float temperature = 0;
  std::uint32_t max_tokens = 0;
};

// What goes to the service for one run.
struct AiConversation {
  std::vector<ChatMessage> messages;
  float temperature = 0;
  std::uint32_t max_tokens = 0;
};

extern const std::string_view AI_TOOL_RULES;
inline constexpr std::size_t kMaxToolTextChars = 30000;

// The input trimmed, or Validation `hint` when blank, or the length error past
// 30000 scalar values.
core::Result<std::string> require_tool_text(std::string_view input, std::string_view hint);
core::Result<AiPrompt> build_commerce_prompt(std::string_view task_line, const AiToolOptions& options,
                                             const std::vector<std::string_view>& keys);

// Every check of the tool's input, then the conversation; sends nothing.
core::Result<AiConversation> build_ai_conversation(std::string_view slug, const AiToolOptions& options);

// The conversation, then the chat-completion call.
core::Result<std::string> run_ai_tool_job(core::ChatClient& chat, std::string_view slug, const AiToolOptions& options);

}  // namespace lumanto::ai_tools
