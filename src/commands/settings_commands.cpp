// get_settings and save_settings; the policy of what the interface sees and
// sends lives with the settings (core/settings.h).
#include "commands/command_table.h"
#include "core/settings.h"

namespace lumanto::commands {

void register_settings_commands(CommandTable& table) {
  table.add({"get_settings", {}, [](Context&, const Args&) -> core::Result<Json> {
               auto settings = core::load_app_settings();
               if (!settings) return core::fail(settings.error());
               core::settle_legacy_key(*settings);
               return core::public_settings_json(*settings);
             }});

  table.add({"save_settings",
             {record_arg("settings", core::app_settings_from_json)},
             [](Context&, const Args& args) -> core::Result<Json> {
               auto saved = core::save_settings_from_interface(args.record<core::AppSettings>("settings"));
               if (!saved) return core::fail(saved.error());
               return core::public_settings_json(*saved);
             }});
}

}  // namespace lumanto::commands
