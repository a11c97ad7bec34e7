#pragma once
// A temporary home, a recording host, a runtime and the program's own wiring,
// for tests that call commands through the dispatcher.
#include <string>

#include "commands/dispatcher.h"
#include "core/runtime.h"
#include "program/wiring.h"
#include "support/call.h"
#include "support/recording_host.h"
#include "support/temp_home.h"

namespace lumanto::testkit {

struct DispatchFixture {
  DispatchFixture() : runtime(8, 8), state(runtime), dispatcher(program::build_command_table(state), host, runtime) {}

  CallResult run(const std::string& name, Json args = Json::object(), int timeout_ms = 30000) {
    return call(dispatcher, name, std::move(args), timeout_ms);
  }

  TempHome home;
  RecordingHost host;
  core::Runtime runtime;
  program::ProgramState state;
  commands::Dispatcher dispatcher;
};

}  // namespace lumanto::testkit
