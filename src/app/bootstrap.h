#pragma once
// The start-up task behind the splash window: six reported steps with short
// pauses, a splash phase of at least 1.6 s, then the main window is revealed
// and the splash window closed. No step's failure stops it.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/json.h"
#include "core/runtime.h"

namespace lumanto::app {

enum class BootstrapStage { Starting, Filesystem, Database, Settings, Connectivity, Ready };

std::string_view to_string(BootstrapStage stage);

struct BootstrapProgress {
  BootstrapStage stage = BootstrapStage::Starting;
  std::uint8_t percent = 0;
  std::string label;
};

// {stage, percent, label}.
Json to_json(const BootstrapProgress& progress);

inline constexpr std::string_view kBootstrapProgressEvent = "bootstrap://progress";
inline constexpr std::chrono::milliseconds kStepPause{110};
inline constexpr std::chrono::milliseconds kSplashMinimum{1600};

class Connectivity;

// The start-up task of one program and the progress it last reported.
class Bootstrap : public std::enable_shared_from_this<Bootstrap> {
 public:
  // The connectivity monitor is started at its step.
  explicit Bootstrap(std::shared_ptr<Connectivity> connectivity);

  // Starts the start-up task on the runtime and returns at once. Only the
  // first call does anything. The shell calls it from its setup routine,
  // after hiding the main window.
  void run(core::Host& host, core::Runtime& runtime);
  // Keeps a copy, then emits "bootstrap://progress".
  void emit_progress(core::Host& host, const BootstrapProgress& progress);
  // The kept progress: {starting, 0, ""} before the first step.
  BootstrapProgress progress() const;

 private:
  std::shared_ptr<Connectivity> connectivity_;
  mutable std::mutex mutex_;
  BootstrapProgress progress_;
  std::atomic<bool> started_{false};
};

// Main: title "Lumanto", maximise, show, focus; then close the splash window.
void reveal_main_window(core::Host& host);
// Downloads left live by an earlier run become "interrupted".
void mark_interrupted_downloads();

}  // namespace lumanto::app
