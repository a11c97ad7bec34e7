#include "ai_tools/request.h"

#include <fmt/format.h>

#include "core/json_reader.h"

namespace lumanto::ai_tools {

namespace {

using Failure = std::unexpected<std::string>;

Failure invalid_type(const Json& v, std::string_view expected) {
  return Failure(fmt::format("invalid type: {}, expected {}", core::describe_json_value(v), expected));
}

std::expected<void, std::string> read_text(const Json& object, const char* key, std::string& into) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (!it->is_string()) return invalid_type(*it, "a string");
  into = it->get<std::string>();
  return {};
}

std::expected<void, std::string> read_count(const Json& object, std::uint32_t& into) {
  auto it = object.find("count");
  if (it == object.end()) return {};
  const Json& v = *it;
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    std::uint64_t n = v.get<std::uint64_t>();
    if (n > 0xffffffffull) return Failure(fmt::format("invalid value: integer `{}`, expected u32", n));
    into = static_cast<std::uint32_t>(n);
    return {};
  }
  if (v.is_number_integer())
    return Failure(fmt::format("invalid value: integer `{}`, expected u32", v.get<std::int64_t>()));
  return invalid_type(v, "u32");
}

std::expected<void, std::string> read_messages(const Json& object, std::vector<ChatMessage>& into) {
  auto it = object.find("messages");
  if (it == object.end()) return {};
  if (!it->is_array()) return invalid_type(*it, "a sequence");
  for (const Json& item : *it) {
    if (!item.is_object()) return invalid_type(item, "struct ChatMessage");
    ChatMessage m;
    for (auto [key, slot] : {std::pair{"role", &m.role}, std::pair{"content", &m.content}}) {
      auto field = item.find(key);
      if (field == item.end()) return Failure(fmt::format("missing field `{}`", key));
      if (!field->is_string()) return invalid_type(*field, "a string");
      *slot = field->get<std::string>();
    }
    into.push_back(std::move(m));
  }
  return {};
}

std::expected<AiToolOptions, std::string> read_options(const Json& v) {
  AiToolOptions o;
  if (!v.is_object()) return invalid_type(v, "struct AiToolOptions");
  const std::pair<const char*, std::string*> texts[] = {
      {"text", &o.text},   {"length", &o.length}, {"tone", &o.tone},   {"email_type", &o.email_type},
      {"recipient", &o.recipient}, {"subject_hint", &o.subject_hint}, {"level", &o.level},
      {"style", &o.style}, {"topic", &o.topic}};
  for (const auto& [key, slot] : texts)
    if (auto r = read_text(v, key, *slot); !r) return std::unexpected(r.error());
  if (auto r = read_count(v, o.count); !r) return std::unexpected(r.error());
  if (auto r = read_messages(v, o.messages); !r) return std::unexpected(r.error());
  if (auto it = v.find("fields"); it != v.end()) o.fields = *it;
  return o;
}

}  // namespace

std::expected<RunAiToolRequest, std::string> read_ai_tool_request(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct RunAiToolRequest");
  RunAiToolRequest r;
  auto slug = value.find("slug");
  if (slug == value.end()) return Failure("missing field `slug`");
  if (!slug->is_string()) return invalid_type(*slug, "a string");
  r.slug = slug->get<std::string>();
  if (auto options = value.find("options"); options != value.end()) {
    auto read = read_options(*options);
    if (!read) return std::unexpected(read.error());
    r.options = std::move(*read);
  }
  return r;
}

}  // namespace lumanto::ai_tools
