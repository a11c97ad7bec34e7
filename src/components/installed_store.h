#pragma once
// The components_installed table: the resolver reads it, the health test and
// the install write it, uninstalling deletes the row.
#include <cstdint>
#include <optional>
#include <string>

#include "components/models.h"
#include "core/error.h"

namespace lumanto::components {

core::Result<std::optional<InstalledComponent>> load_installed_component(const std::string& key);
core::Result<void> update_component_health(const std::string& key, ComponentHealth health, std::int64_t now);
// Insert, or update every column but channel of an existing row; active = 1.
core::Result<void> upsert_installed_component(const InstalledComponent& row);
core::Result<void> delete_installed_component(const std::string& key);

}  // namespace lumanto::components
