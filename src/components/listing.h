#pragma once
// The component screen's list, and the removal of a managed install.
#include <string>
#include <vector>

#include "components/catalog.h"
#include "components/manager.h"
#include "core/error.h"

namespace lumanto::components {

core::Result<std::vector<ComponentInfo>> list_components(ComponentJobs& jobs);

// Removes the recorded folder, but only one that lies inside the components
// folder, then deletes the row.
core::Result<void> uninstall_component(const std::string& component_id);

}  // namespace lumanto::components
