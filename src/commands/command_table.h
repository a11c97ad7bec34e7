#pragma once
#include "commands/dispatcher.h"

namespace lumanto::commands {

// Every command the host answers, one registration call per subsystem.
CommandTable build_command_table();

// The core's own commands.
void register_app_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);
void register_lifecycle_commands(CommandTable& table);
void register_picker_commands(CommandTable& table);
void register_file_commands(CommandTable& table);
// The PDF tools (src/pdf/commands.cpp).
void register_pdf_commands(CommandTable& table);
// The component manager (src/components/commands.cpp).
void register_component_commands(CommandTable& table);

}  // namespace lumanto::commands
