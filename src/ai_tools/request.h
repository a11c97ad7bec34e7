#pragma once
// The one argument of "run_ai_tool", read once into a typed record. A request
// that doesn't read is refused by the bridge with the reader's words.
#include <expected>
#include <string>

#include "ai_tools/catalogue.h"
#include "core/json.h"

namespace lumanto::ai_tools {

struct RunAiToolRequest {
  std::string slug;
  AiToolOptions options;
};

// The record, or the reader's description of the first problem
// ("missing field `slug`", "invalid type: null, expected a string", ...).
std::expected<RunAiToolRequest, std::string> read_ai_tool_request(const Json& value);

}  // namespace lumanto::ai_tools
