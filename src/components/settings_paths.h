#pragma once
// The user's own executable paths, kept in six fields of the settings record.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "components/models.h"
#include "core/error.h"
#include "core/settings.h"

namespace lumanto::components {

// The field's value as stored, or nothing for components without one.
std::optional<std::string> user_path_setting(const ComponentId& id, const core::AppSettings& settings);
// Trimmed, and only when not empty.
std::optional<std::string> user_component_path(const ComponentId& id, const core::AppSettings& settings);
// Loads the settings record afresh.
core::Result<std::optional<std::string>> load_user_path_setting(const ComponentId& id);

// How long the program of a new path may take to answer its version flag.
inline constexpr std::chrono::seconds kPathCheckTimeout{10};

// The body of set_user_component_path and clear_user_component_path: the file
// check's message, "Componente no soporta ruta personalizada", the failed
// health test's message ("Prueba fallida: …", "No se pudo ejecutar…") or a
// settings error, in that order.
core::Result<void> update_user_component_path(std::string_view component_id, std::string_view path);

}  // namespace lumanto::components
