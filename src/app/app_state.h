#pragma once
// The one managed state of the program, built once at start and handed to
// every command that asks for it. Each field is a shared handle, so a
// background task keeps it alive after its command has returned.
#include <memory>

#include "core/tool_jobs.h"

namespace lumanto::app {

struct AppState {
  AppState();

  std::shared_ptr<core::ToolJobRegistry> tool_jobs;
  // The editor sessions and the component install jobs join as their
  // subsystems land; until then nothing can create them.
};

}  // namespace lumanto::app
