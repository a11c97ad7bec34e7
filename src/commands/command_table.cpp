/*
 * Builds a command table by passing one table through the registration functions of the command
 * families, then returning it.
 */
#include "commands/command_table.h"

namespace lumanto::commands {

CommandTable build_command_table() {
  CommandTable table;
  register_app_commands(table);
  register_settings_commands(table);
  register_lifecycle_commands(table);
  register_picker_commands(table);
  register_file_commands(table);
  register_pdf_commands(table);
  register_component_commands(table);
  return table;
}

}  // namespace lumanto::commands
