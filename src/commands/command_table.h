#pragma once
// The registration call of each command family. The program builds the
// table: it makes each subsystem's state and hands it to that subsystem's
// registration (src/program/wiring.cpp).
#include <memory>

#include "commands/dispatcher.h"
#include "core/tool_jobs.h"

namespace lumanto::app {
class ShutdownCoordinator;
}
namespace lumanto::components {
struct ComponentJobs;
}
namespace lumanto::webtools {
struct WebToolsConfig;
}

namespace lumanto::commands {

// The core's own commands.
void register_app_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);
void register_picker_commands(CommandTable& table);
void register_file_commands(CommandTable& table);
// Start-up progress, shutdown and connectivity.
void register_lifecycle_commands(CommandTable& table, app::ShutdownCoordinator& shutdown);
// The PDF tools (pdf_commands.cpp); their jobs go into `tool_jobs`.
void register_pdf_commands(CommandTable& table, std::shared_ptr<core::ToolJobRegistry> tool_jobs);
// The component manager (component_commands.cpp).
void register_component_commands(CommandTable& table, std::shared_ptr<components::ComponentJobs> jobs);
// The AI text tools and the AI service key (ai_tools_commands.cpp).
void register_ai_tools_commands(CommandTable& table);
// The web and SEO tools that fetch pages (webtools_commands.cpp).
void register_webtools_commands(CommandTable& table, std::shared_ptr<const webtools::WebToolsConfig> config);

}  // namespace lumanto::commands
