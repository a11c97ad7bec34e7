// The web and SEO tools of the bridge: one command for the four tools that
// fetch pages.
#include "commands/command_table.h"
#include "webtools/webtools.h"

namespace lumanto::commands {

namespace {
using core::Result;

constexpr std::size_t kWebToolRunsAtOnce = 4;

// Read once by the bridge; a request that doesn't read never reaches the handler.
Result<webtools::RunWebToolRequest> parse_web_tool_request(const Json& v) {
  auto read = webtools::read_web_tool_request(v);
  if (!read) return core::fail(core::AppError::msg(read.error()));
  return std::move(*read);
}
}  // namespace

void register_webtools_commands(CommandTable& table, std::shared_ptr<const webtools::WebToolsConfig> config) {
  // Up to 20 fetches of 40 s each, or a crawl of up to 120 s: waits on the
  // network, so never on a worker nor a file-work thread, and only a few at
  // once so that silent sites can't fill the network pool either; the rest
  // queue holding no thread. Pages of up to 2 MB each: the memory goes back
  // once the tool is done.
  auto lane = std::make_shared<core::TaskLane>(kWebToolRunsAtOnce, core::TaskLane::Pool::Network,
                                               core::Runtime::GiveBack::Yes);
  table.add({"run_web_tool",
             {record_arg("request", parse_web_tool_request)},
             [config](Context&, const Args& args) -> Result<Json> {
               auto reply = webtools::run_web_tool_job(*config, args.record<webtools::RunWebToolRequest>("request"));
               if (!reply) return core::fail(reply.error());
               return Json(std::move(*reply));
             },
             Pool::Network, std::move(lane)});
  // Asked by the meta-tag and SEO screens before they read a page themselves.
  table.add({"is_public_web_address",
             {{"url", ArgType::String}},
             [config](Context&, const Args& args) -> Result<Json> {
               return Json(webtools::is_public_page_address(config->fetch, args.str("url")));
             },
             // A name lookup: a network wait.
             Pool::Network});
  // The download panel's thumbnails: the web view loads no image from
  // outside; the host fetches it under the web tools' rule.
  table.add({"get_public_image",
             {{"url", ArgType::String}},
             [config](Context&, const Args& args) -> Result<Json> {
               auto image = webtools::fetch_public_image(config->fetch, args.str("url"));
               if (!image) return core::fail(image.error());
               return Json(std::move(*image));
             },
             Pool::Network});
}

}  // namespace lumanto::commands
