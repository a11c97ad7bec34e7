#pragma once
// The run routine's callbacks, written over core::Host so that they run
// headless in tests: the second-start focus, the setup routine, and the
// decisions on close and exit requests.
#include <functional>
#include <optional>
#include <string_view>

#include "app/shutdown.h"
#include "core/host.h"

namespace lumanto::program {

// The exit code of a restart request; such an exit is never held back.
inline constexpr int kRestartExitCode = 2147483647;

// What the run routine asks of the shutdown coordinator.
class ShutdownGate {
 public:
  virtual ~ShutdownGate() = default;
  // The coordinator's approval: closing was agreed.
  virtual bool approved() = 0;
  // Asks evaluate_shutdown: true for confirmation_required. The gate keeps
  // that decision for the emit that follows.
  virtual bool confirmation_required() = 0;
  // Emits the kept decision as the confirmation-required event.
  virtual void emit_confirmation() = 0;
};

// The shutdown coordinator's answers. Called on the GUI thread only.
class CoordinatorGate final : public ShutdownGate {
 public:
  CoordinatorGate(core::Host& host, app::ShutdownCoordinator& coordinator) : host_(host), coordinator_(coordinator) {}
  bool approved() override { return coordinator_.approved(); }
  bool confirmation_required() override;
  void emit_confirmation() override;

 private:
  core::Host& host_;
  app::ShutdownCoordinator& coordinator_;
  app::ShutdownDecision decision_;
};

enum class WindowEvent { CloseRequested, Other };

struct RunEvent {
  enum class Kind { ExitRequested, Other };
  Kind kind = Kind::Other;
  // None when the last window has closed.
  std::optional<int> code;
};

// true: the close is held and the window stays open.
bool on_window_event(std::string_view label, WindowEvent event, ShutdownGate& gate);
// true: the exit is held and the process goes on.
bool on_run_event(const RunEvent& event, ShutdownGate& gate);

// A second start of the program: bring the main window forward, or focus the
// splash window while no main window exists. Failures are ignored.
void focus_existing_instance(core::Host& host);

// Hides the main window, then hands the start-up task to the caller's runner.
void setup_app(core::Host& host, const std::function<void()>& start_start_up_task);

}  // namespace lumanto::program
