#pragma once
// Resolution of a component to the executable that a tool starts: an active
// managed install whose executable exists, else the user's path from the
// settings, else the system search. Nothing is cached between calls.
#include <filesystem>
#include <optional>
#include <string>

#include "components/models.h"
#include "core/error.h"
#include "core/process.h"

namespace lumanto::components {

// The settings field that holds a user path for this component, or nothing
// for the components that take none.
std::optional<std::string_view> user_path_field(const ComponentId& id);

// The resolution order over given inputs: the row (if any), the user path
// setting as stored (trimmed here), then the system search.
std::optional<ResolvedComponent> resolve_with(const ComponentId& id, const std::optional<InstalledComponent>& row,
                                              const std::optional<std::string>& user_path_setting);

std::string not_available_text(const ComponentId& id);

// Reads the settings record and the installed row afresh.
core::Result<ResolvedComponent> verify_component(const ComponentId& id);
std::optional<ResolvedComponent> find_external_tool(const ComponentId& id);
// The executable a tool starts, through verify_component, or its
// "Componente no disponible: …" error. Every subsystem finds its programs so.
core::Result<std::filesystem::path> resolve_component(ComponentId::Kind kind);

// The command every outside program is started with: the program, its own
// folder as working folder (when the path has one), empty standard input.
core::ProcessOptions external_tool_command(const std::filesystem::path& executable);

std::string trim_ws(std::string_view s);

}  // namespace lumanto::components
