/*
 * Creates both job registries up front, so neither handle starts out null.
 */
#include "app/app_state.h"

#include "components/manager.h"

namespace lumanto::app {

AppState::AppState()
    : tool_jobs(std::make_shared<core::ToolJobRegistry>()),
      component_jobs(std::make_shared<components::ComponentJobs>()) {}

}  // namespace lumanto::app
