/*
 * Decides whether a close or exit request is held back, and handles window focus and visibility
 * around start-up. The handlers ask the gate first and emit second, because the emit sends the
 * decision which that question stored.
 */
#include "program/run_events.h"

namespace lumanto::program {

bool CoordinatorGate::confirmation_required() {
  decision_ = app::evaluate_shutdown(coordinator_);
  return decision_.confirmation_required;
}

void CoordinatorGate::emit_confirmation() { app::emit_shutdown_confirmation(host_, decision_); }

bool on_window_event(std::string_view, WindowEvent event, ShutdownGate& gate) {
  if (event != WindowEvent::CloseRequested) return false;
  if (!gate.confirmation_required()) return false;
  gate.emit_confirmation();
  return true;
}

bool on_run_event(const RunEvent& event, ShutdownGate& gate) {
  if (event.kind != RunEvent::Kind::ExitRequested) return false;
  // Checked before asking, so an agreed exit passes without another confirmation.
  if (gate.approved()) return false;
  if (!gate.confirmation_required()) return false;
  // An absent code compares unequal to the restart code, so it is held just as code 0 is.
  bool hold = event.code != kRestartExitCode;
  gate.emit_confirmation();
  return hold;
}

void focus_existing_instance(core::Host& host) {
  if (host.window_exists("main")) {
    (void)host.window_show("main");
    (void)host.window_focus("main");
    (void)host.window_unminimize("main");
  } else if (host.window_exists("splash")) {
    (void)host.window_focus("splash");
  }
}

void setup_app(core::Host& host, const std::function<void()>& start_start_up_task) {
  if (host.window_exists("main")) (void)host.window_hide("main");
  start_start_up_task();
}

}  // namespace lumanto::program
