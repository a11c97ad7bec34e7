/*
 * Runs the start-up as one coroutine on the runtime's executor: it reports a step, does that
 * step's work inline, pauses and moves on, then waits out the rest of the splash time and swaps
 * the windows. The results of the folder, database and settings calls are dropped, so an error
 * there doesn't end the sequence. The last progress is kept under a mutex, so it can be read at
 * any time as well as received as an event. A Bootstrap must be owned by a shared_ptr, since run
 * hands the task a handle to it.
 */
#include "app/bootstrap.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/connectivity.h"
#include "core/database.h"
#include "core/folders.h"
#include "core/temp_journal.h"
#include "core/groq_keys.h"
#include "core/settings.h"
#include "downloads/downloads.h"

namespace lumanto::app {

namespace {

using Clock = std::chrono::steady_clock;

// The timer lives in the coroutine frame and so lasts as long as the wait, during which the
// executor's thread is free.
asio::awaitable<void> pause(Clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Waits only for what is left of the minimum, counted from the start of the task. The five step
// pauses of 110 ms take 550 ms, so if the steps themselves took no time, about 1050 of the 1600 ms
// would remain.
asio::awaitable<void> hold_splash_minimum(Clock::time_point start) {
  auto until = start + kSplashMinimum;
  if (Clock::now() < until) co_await pause(until - Clock::now());
}

void prepare_folders() {
  (void)core::roaming_data_dir();
  (void)core::local_data_dir();
  (void)core::components_dir();
  (void)core::logs_dir();
}

// Temp files a killed run left beside its outputs. This instance's lock comes
// first; the sweep itself runs beside the start-up, as a long journal must
// not hold the first screen (it never takes a running instance's temps).
void sweep_stale_temps(core::Runtime& runtime) {
  (void)core::hold_temp_journal_lock();
  runtime.spawn_blocking([] { (void)core::remove_stale_temps(); });
}

// The handle is destroyed at the end of the statement, so no connection is kept;
// mark_interrupted_downloads opens its own later.
void open_and_close_database() { (void)core::open_database(); }

void load_preferences() {
  (void)core::load_app_settings();
  (void)core::groq_key_status();
  mark_interrupted_downloads();
}

// The two shared handles are taken by value to stay alive across the suspensions. Host and runtime
// are plain references and must outlive the task.
asio::awaitable<void> bootstrap_task(std::shared_ptr<Bootstrap> self, std::shared_ptr<Connectivity> connectivity,
                                     core::Host& host, core::Runtime& runtime) {
  const auto start = Clock::now();
  struct Step {
    BootstrapStage stage;
    std::uint8_t percent;
    const char* label;
  };
  static constexpr Step kSteps[] = {
      {BootstrapStage::Starting, 8, "Iniciando Lumanto…"},
      {BootstrapStage::Filesystem, 18, "Preparando carpetas…"},
      {BootstrapStage::Database, 34, "Abriendo base local…"},
      {BootstrapStage::Settings, 48, "Cargando preferencias…"},
      {BootstrapStage::Connectivity, 62, "Comprobando conexión…"},
  };
  for (const auto& step : kSteps) {
    // Reported before the work, so the label names what is under way.
    self->emit_progress(host, {step.stage, step.percent, step.label});
    switch (step.stage) {
      case BootstrapStage::Filesystem:
        prepare_folders();
        sweep_stale_temps(runtime);
        break;
      case BootstrapStage::Database: open_and_close_database(); break;
      case BootstrapStage::Settings: load_preferences(); break;
      case BootstrapStage::Connectivity: connectivity->start_monitor_once(host, runtime); break;
      // Starting has no work of its own, and Ready isn't in the table.
      default: break;
    }
    co_await pause(kStepPause);
  }
  self->emit_progress(host, {BootstrapStage::Ready, 100, "Listo"});
  co_await hold_splash_minimum(start);
  reveal_main_window(host);
}

}  // namespace

std::string_view to_string(BootstrapStage s) {
  switch (s) {
    case BootstrapStage::Starting: return "starting";
    case BootstrapStage::Filesystem: return "filesystem";
    case BootstrapStage::Database: return "database";
    case BootstrapStage::Settings: return "settings";
    case BootstrapStage::Connectivity: return "connectivity";
    case BootstrapStage::Ready: return "ready";
  }
  return "starting";
}

Json to_json(const BootstrapProgress& p) {
  Json j = Json::object();
  j["stage"] = std::string(to_string(p.stage));
  j["percent"] = p.percent;
  j["label"] = p.label;
  return j;
}

Bootstrap::Bootstrap(std::shared_ptr<Connectivity> connectivity) : connectivity_(std::move(connectivity)) {}

void Bootstrap::emit_progress(core::Host& host, const BootstrapProgress& progress) {
  {
    // The lock covers only the copy, so a slow emit never holds up a call to progress().
    std::lock_guard lock(mutex_);
    progress_ = progress;
  }
  host.emit(kBootstrapProgressEvent, to_json(progress));
}

BootstrapProgress Bootstrap::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

void reveal_main_window(core::Host& host) {
  if (host.window_exists("main")) {
    (void)host.window_set_title("main", "Lumanto");
    (void)host.window_maximize("main");
    (void)host.window_show("main");
    (void)host.window_focus("main");
  }
  // The splash goes last, after the main window was asked to show, and is closed even when there
  // is no main window.
  if (host.window_exists("splash")) (void)host.window_close("splash");
}

// Touches only rows in an unfinished status. COALESCE keeps an error code, message or finish time
// the row already has, while the revision goes up by one, with NULL becoming 1.
void mark_interrupted_downloads() {
  auto db = core::open_database();
  if (!db) return;
  static constexpr std::string_view kActive =
      "status IN ('queued','resolving_metadata','waiting_for_network','downloading','processing',"
      "'merging','converting','finalizing','paused','cancelling')";
  // The jobs about to be marked: a killed run left the empty file it had
  // reserved and its scratch folder behind.
  std::vector<std::string> live;
  // Read before the update, because afterwards these rows no longer match the condition. If a step
  // fails, the ids gathered so far are kept and the update still runs.
  if (auto st = db->prepare("SELECT id FROM download_jobs WHERE " + std::string(kActive))) {
    for (;;) {
      auto row = st->step();
      if (!row || !*row) break;
      live.push_back(st->text(0));
    }
  }
  // A job that never finished names no file of its own.
  auto marked = db->exec(
      "UPDATE download_jobs SET status = 'interrupted', "
      "error_code = COALESCE(error_code, 'DOWNLOAD_INTERRUPTED'), "
      "error_message = COALESCE(error_message, 'Interrumpido al cerrar Lumanto'), "
      "finished_at = COALESCE(finished_at, CAST(strftime('%s','now') AS INTEGER)), "
      "final_filename = CASE WHEN output_path IS NULL THEN NULL ELSE final_filename END, "
      "revision = COALESCE(revision, 0) + 1, "
      "updated_at = CAST(strftime('%s','now') AS INTEGER) "
      "WHERE " + std::string(kActive));
  // If the rows couldn't be marked, their files are left alone too.
  if (!marked) return;
  for (auto& id : live) downloads::remove_interrupted_download_files(id);
}

void Bootstrap::run(core::Host& host, core::Runtime& runtime) {
  // The exchange tests and sets the flag in one step, so of two simultaneous calls only one spawns
  // the task.
  if (started_.exchange(true)) return;
  asio::co_spawn(runtime.executor(), bootstrap_task(shared_from_this(), connectivity_, host, runtime), asio::detached);
}

}  // namespace lumanto::app
