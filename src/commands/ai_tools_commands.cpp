// The AI commands of the bridge: the text tools and the service key.
#include "ai_tools/ai_tools.h"
#include "app/connectivity.h"
#include "commands/command_table.h"

namespace lumanto::commands {

namespace {
using core::Result;

// Read once by the bridge; a request that doesn't read never reaches the handler.
Result<ai_tools::RunAiToolRequest> parse_ai_tool_request(const Json& v) {
  auto read = ai_tools::read_ai_tool_request(v);
  if (!read) return core::fail(core::AppError::msg(read.error()));
  return std::move(*read);
}

Result<Json> run_ai_tool(core::ChatClient& chat, const Args& args) {
  const auto& request = args.record<ai_tools::RunAiToolRequest>("request");
  auto text = ai_tools::run_ai_tool_job(chat, request.slug, request.options);
  if (!text) return core::fail(text.error());
  Json reply = Json::object();
  reply["text"] = std::move(*text);
  return reply;
}

Result<Json> get_groq_status(Context&, const Args&) {
  auto status = core::groq_key_status();
  if (!status) return core::fail(status.error());
  return core::to_json(*status);
}

Result<Json> save_groq_key(Context&, const Args& args) {
  auto status = core::store_groq_key(args.str("apiKey"));
  if (!status) return core::fail(status.error());
  return core::to_json(*status);
}

Result<Json> test_groq_connection(core::ChatClient& chat) {
  auto status = ai_tools::test_groq_connection(chat.http());
  if (!status) return core::fail(status.error());
  return core::to_json(*status);
}

Result<Json> delete_groq_key(Context&, const Args&) {
  if (auto removed = ai_tools::delete_groq_key(); !removed) return core::fail(removed.error());
  return Json(nullptr);
}

Result<Json> get_ai_availability(const app::Connectivity& connectivity) {
  return Json(std::string(ai_tools::ai_availability(app::network_view(connectivity.snapshot()))));
}
}  // namespace

void register_ai_tools_commands(CommandTable& table, std::shared_ptr<core::ChatClient> chat,
                                std::shared_ptr<core::TaskLane> ai_lane,
                                std::shared_ptr<app::Connectivity> connectivity) {
  // Both wait on the service for up to 90 s (twice) or 20 s: on the network
  // pool, runs a few at a time in order; the key test never waits behind them.
  table.add({"run_ai_tool", {record_arg("request", parse_ai_tool_request)},
             [chat](Context&, const Args& args) { return run_ai_tool(*chat, args); }, Pool::Network,
             std::move(ai_lane)});
  table.add({"test_groq_connection", {}, [chat](Context&, const Args&) { return test_groq_connection(*chat); },
             Pool::Network});
  table.add({"get_groq_status", {}, get_groq_status});
  table.add({"save_groq_key", {{"apiKey", ArgType::String}}, save_groq_key});
  table.add({"delete_groq_key", {}, delete_groq_key});
  table.add({"get_ai_availability", {},
             [connectivity](Context&, const Args&) { return get_ai_availability(*connectivity); }});
}

}  // namespace lumanto::commands
