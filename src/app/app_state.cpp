#include "app/app_state.h"

namespace lumanto::app {

AppState::AppState() : tool_jobs(std::make_shared<core::ToolJobRegistry>()) {}

}  // namespace lumanto::app
