#pragma once
// The one wiring place: the program builds each subsystem's state here,
// registers the subsystem's commands with that state, and hands every
// long-running job source to the shutdown coordinator. Adding a subsystem
// means one field, one registration call and, for long jobs, one source.
#include <memory>

#include "app/shutdown.h"
#include "commands/dispatcher.h"
#include "core/tool_jobs.h"

namespace lumanto::components {
struct ComponentJobs;
}
namespace lumanto::webtools {
struct WebToolsConfig;
}

namespace lumanto::program {

struct ProgramState {
  // Builds every state and registers its job sources with `shutdown`.
  ProgramState();
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  app::ShutdownCoordinator shutdown;
  // Every subsystem's tool jobs; shared handles, so a background task keeps
  // its state alive after its command has returned.
  std::shared_ptr<core::ToolJobRegistry> tool_jobs;
  // Running component installs, by job id.
  std::shared_ptr<components::ComponentJobs> component_jobs;
  // The web tools' fetch settings.
  std::shared_ptr<const webtools::WebToolsConfig> web_tools;
};

// Every command the host answers, one registration call per subsystem.
commands::CommandTable build_command_table(ProgramState& state);

}  // namespace lumanto::program
