#pragma once
// The one managed state of the program, built once at start and handed to
// every command that asks for it. Each field is a shared handle, so a
// background task keeps it alive after its command has returned.
#include <memory>

#include "core/tool_jobs.h"

namespace lumanto::components {
struct ComponentJobs;
}

namespace lumanto::app {

struct AppState {
  AppState();

  std::shared_ptr<core::ToolJobRegistry> tool_jobs;
  // Running component installs, by job id (components/manager.h).
  std::shared_ptr<components::ComponentJobs> component_jobs;
  // The editor sessions join as their subsystem lands.
};

}  // namespace lumanto::app
