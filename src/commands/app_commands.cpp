/*
 * Adds the get_app_version command, whose handler answers with the application's version constant
 * as a JSON string.
 */
#include "app/version.h"
#include "commands/command_table.h"

namespace lumanto::commands {

void register_app_commands(CommandTable& table) {
  table.add({"get_app_version", {}, [](Context&, const Args&) -> core::Result<Json> {
               return Json(std::string(app::kAppVersion));
             }});
}

}  // namespace lumanto::commands
