/*
 * Turns the JSON argument of an AI tool call into typed records, from the outside in: the request,
 * its options, then the message list inside those. Each reader checks the shape first and stops at
 * the first problem, and the public function turns that error into plain text.
 */
#include "ai_tools/request.h"

#include "core/record_reader.h"

namespace lumanto::ai_tools {

namespace {

using core::Result;

// A null list from the reader counts as no messages. On a bad item the earlier ones are already in
// `into`, so the caller drops the whole record.
Result<void> read_messages(const Json& object, std::vector<ChatMessage>& into) {
  auto list = core::read_list(object, "messages");
  if (!list) return core::fail(list.error());
  if (*list == nullptr) return {};
  for (const Json& item : **list) {
    if (auto ok = core::expect_struct(item, "ChatMessage"); !ok) return ok;
    ChatMessage m;
    if (auto ok = core::read_text(item, "role", m.role, true); !ok) return ok;
    if (auto ok = core::read_text(item, "content", m.content, true); !ok) return ok;
    into.push_back(std::move(m));
  }
  return {};
}

Result<AiToolOptions> read_options(const Json& v) {
  if (auto ok = core::expect_struct(v, "AiToolOptions"); !ok) return core::fail(ok.error());
  AiToolOptions o;
  const std::pair<const char*, std::string*> texts[] = {
      {"text", &o.text},   {"length", &o.length}, {"tone", &o.tone},   {"email_type", &o.email_type},
      {"recipient", &o.recipient}, {"subject_hint", &o.subject_hint}, {"level", &o.level},
      {"style", &o.style}, {"topic", &o.topic}};
  for (const auto& [key, slot] : texts)
    if (auto ok = core::read_text(v, key, *slot); !ok) return core::fail(ok.error());
  // Read through a 64-bit local that starts at the default count; the 0xffffffff ceiling keeps the
  // narrowing cast below lossless.
  std::uint64_t count = o.count;
  if (auto ok = core::read_unsigned(v, "count", 0xffffffffu, "u32", count); !ok) return core::fail(ok.error());
  o.count = static_cast<std::uint32_t>(count);
  if (auto ok = read_messages(v, o.messages); !ok) return core::fail(ok.error());
  if (auto it = v.find("fields"); it != v.end()) o.fields = *it;
  return o;
}

Result<RunAiToolRequest> read_request(const Json& value) {
  if (auto ok = core::expect_struct(value, "RunAiToolRequest"); !ok) return core::fail(ok.error());
  RunAiToolRequest r;
  if (auto ok = core::read_text(value, "slug", r.slug, true); !ok) return core::fail(ok.error());
  // A missing key leaves the default options, whereas a key that is present, even with null, has
  // to pass read_options.
  if (auto options = value.find("options"); options != value.end()) {
    auto read = read_options(*options);
    if (!read) return core::fail(read.error());
    r.options = std::move(*read);
  }
  return r;
}

}  // namespace

std::expected<RunAiToolRequest, std::string> read_ai_tool_request(const Json& value) {
  auto read = read_request(value);
  if (!read) return std::unexpected(read.error().text());
  return std::move(*read);
}

}  // namespace lumanto::ai_tools
