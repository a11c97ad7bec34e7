#include "app/e2e_commands.h"

#include <cstdlib>
#include <string_view>

namespace lumanto::app {

bool e2e_enabled() {
  const char* value = std::getenv(kE2eEnv);
  return value != nullptr && std::string_view(value) == "1";
}

void register_e2e_commands(commands::CommandTable& table) {
  using commands::ArgType;
  // Makes the host emit an event to every window, as a subsystem would.
  table.add({"__e2e_emit",
             {{"event", ArgType::String}, {"payload", ArgType::Any, /*optional=*/true}},
             [](commands::Context& ctx, const commands::Args& args) -> core::Result<Json> {
               ctx.host.emit(args.str("event"), args["payload"]);
               return Json();
             }});
}

}  // namespace lumanto::app
