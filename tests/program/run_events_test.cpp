/*
 * Drives the window and run event handlers with a scripted gate, then with the real
 * CoordinatorGate over a RecordingHost, and checks two things: whether the event is held back and
 * what the gate was asked on the way. A handler returns true to hold the close or exit. It first
 * asks the gate whether jobs need a confirmation, and emits the request only if they do. Exit
 * requests look at the approval before that, so an approved shutdown passes without another
 * question. The last tests check window calls on a second start and at setup, where order matters.
 */
#include "program/run_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/wiring.h"
#include "support/recording_host.h"

namespace lumanto::program {
namespace {

// A shutdown gate with a fixed answer that records what it was asked.
class FakeGate final : public ShutdownGate {
 public:
  bool is_approved = false;
  bool jobs_running = false;
  // Questions in the order they arrived. Comparing the whole vector catches a wrong order or an
  // extra call as well as a missing one.
  std::vector<std::string> calls;

  bool approved() override {
    calls.push_back("approved");
    return is_approved;
  }
  bool confirmation_required() override {
    // Logged as "evaluate", not under the method's name, so the expected lists below use that
    // word.
    calls.push_back("evaluate");
    return jobs_running;
  }
  void emit_confirmation() override { calls.push_back("emit"); }
};

using Calls = std::vector<std::string>;

TEST(RunEvents, CloseRequests) {
  struct Case {
    bool jobs;
    bool held;
    Calls calls;
  } cases[] = {
      {false, false, {"evaluate"}},
      {true, true, {"evaluate", "emit"}},
  };
  for (const auto& c : cases) {
    FakeGate gate;
    gate.jobs_running = c.jobs;
    // A close request never asks approved(): with jobs the log is evaluate, emit and the close is
    // held; without jobs it is evaluate alone and the window may close.
    EXPECT_EQ(on_window_event("main", WindowEvent::CloseRequested, gate), c.held);
    EXPECT_EQ(gate.calls, c.calls);
  }
  // Jobs are running here, so a false answer can only come from the event kind, and the empty log
  // shows the gate was not consulted.
  FakeGate gate;
  gate.jobs_running = true;
  EXPECT_FALSE(on_window_event("main", WindowEvent::Other, gate));
  EXPECT_TRUE(gate.calls.empty());
}

TEST(RunEvents, ExitRequests) {
  struct Case {
    std::optional<int> code;
    bool approved;
    bool jobs;
    bool held;
    Calls calls;
  } cases[] = {
      // the last window closed, nothing running
      {std::nullopt, false, false, false, {"approved", "evaluate"}},
      {std::nullopt, false, true, true, {"approved", "evaluate", "emit"}},
      {0, false, true, true, {"approved", "evaluate", "emit"}},
      {1, false, true, true, {"approved", "evaluate", "emit"}},
      // a restart is never held, but the user still hears about the jobs
      {kRestartExitCode, false, true, false, {"approved", "evaluate", "emit"}},
      {kRestartExitCode, false, false, false, {"approved", "evaluate"}},
      // once approved, nothing is asked or emitted
      {std::nullopt, true, true, false, {"approved"}},
      {0, true, true, false, {"approved"}},
  };
  for (const auto& c : cases) {
    FakeGate gate;
    gate.is_approved = c.approved;
    gate.jobs_running = c.jobs;
    // A missing code is printed as -1 in a failure message, which keeps it apart from exit code 0.
    EXPECT_EQ(on_run_event({RunEvent::Kind::ExitRequested, c.code}, gate), c.held)
        << c.code.value_or(-1);
    EXPECT_EQ(gate.calls, c.calls) << c.code.value_or(-1);
  }
  FakeGate gate;
  gate.jobs_running = true;
  EXPECT_FALSE(on_run_event({RunEvent::Kind::Other, 0}, gate));
  EXPECT_TRUE(gate.calls.empty());
}

TEST(RunEvents, CoordinatorGateHoldsWhileAToolJobRuns) {
  testkit::RecordingHost host;
  core::Runtime runtime;
  ProgramState state(runtime);
  CoordinatorGate gate(host, state.shutdown);
  EXPECT_FALSE(on_window_event("main", WindowEvent::CloseRequested, gate));
  EXPECT_FALSE(on_run_event({RunEvent::Kind::ExitRequested, std::nullopt}, gate));
  // With no job registered, neither request may leave an event behind; the count of three at the
  // end relies on this.
  EXPECT_TRUE(host.events().empty());

  state.tool_jobs->register_tool_job("merge-pdf");
  EXPECT_TRUE(on_window_event("main", WindowEvent::CloseRequested, gate));
  EXPECT_TRUE(on_window_event("main", WindowEvent::CloseRequested, gate));
  EXPECT_FALSE(on_run_event({RunEvent::Kind::ExitRequested, kRestartExitCode}, gate));
  // Three emits are due: one for each of the two closes, since a repeated close asks again, and
  // one for the restart, which is let through but still reported. The ASSERT also protects the
  // events[0] accesses below.
  ASSERT_TRUE(host.wait_for("lumanto://shutdown-confirmation-required", 3));
  const auto events = host.events_named("lumanto://shutdown-confirmation-required");
  EXPECT_EQ(events[0].payload["decision"], "confirmation_required");
  EXPECT_EQ(events[0].payload["total_count"], 1);

  state.shutdown.approve();
  EXPECT_FALSE(on_run_event({RunEvent::Kind::ExitRequested, 0}, gate));
  // The close handler does not look at approved(), so after approve() the gate's own
  // confirmation_required() has to answer false, although the job is still registered.
  EXPECT_FALSE(on_window_event("main", WindowEvent::CloseRequested, gate));
  EXPECT_EQ(host.events_named("lumanto://shutdown-confirmation-required").size(), 3u);
}

TEST(RunEvents, SecondStartBringsTheMainWindowForward) {
  testkit::RecordingHost host;
  focus_existing_instance(host);
  EXPECT_EQ(host.window_calls(), (Calls{"show:main", "focus:main", "unminimize:main"}));

  testkit::RecordingHost splash_only;
  splash_only.windows = {"splash"};
  focus_existing_instance(splash_only);
  // Without a main window the splash is only focused; it gets no show or unminimize call.
  EXPECT_EQ(splash_only.window_calls(), (Calls{"focus:splash"}));

  testkit::RecordingHost none;
  none.windows = {};
  focus_existing_instance(none);
  EXPECT_TRUE(none.window_calls().empty());
}

TEST(RunEvents, SetupHidesMainThenStartsTheTask) {
  testkit::RecordingHost host;
  int started = 0;
  setup_app(host, [&] {
    // Checked inside the callback, because only there can the test see that main was hidden before
    // the task started.
    EXPECT_EQ(host.window_calls(), (Calls{"hide:main"}));
    ++started;
  });
  EXPECT_EQ(started, 1);

  testkit::RecordingHost no_main;
  no_main.windows = {"splash"};
  setup_app(no_main, [&] { ++started; });
  EXPECT_TRUE(no_main.window_calls().empty());
  // The counter is shared with the first half, so 2 means the task ran once more even though there
  // was no main window to hide.
  EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace lumanto::program
