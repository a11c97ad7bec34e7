#pragma once
// A temporary home, a recording host, a runtime and the real command table,
// for tests that call commands through the dispatcher.
#include <string>

#include "app/app_state.h"
#include "commands/command_table.h"
#include "core/runtime.h"
#include "support/call.h"
#include "support/recording_host.h"
#include "support/temp_home.h"

namespace lumanto::testkit {

struct DispatchFixture {
  DispatchFixture() : runtime(8, 8), dispatcher(commands::build_command_table(), host, runtime, state) {}

  CallResult run(const std::string& name, Json args = Json::object(), int timeout_ms = 30000) {
    return call(dispatcher, name, std::move(args), timeout_ms);
  }

  TempHome home;
  RecordingHost host;
  core::Runtime runtime;
  app::AppState state;
  commands::Dispatcher dispatcher;
};

}  // namespace lumanto::testkit
