// The manager of one job: it waits for one of the two run slots on timers,
// runs the body on the blocking pool and settles what the body can't.
#include <asio/steady_timer.hpp>

#include "core/clock.h"
#include "downloads/start.h"

namespace lumanto::downloads {

namespace {

// Also the longest a queued job normally waits before it notices a free slot or a cancel request.
constexpr std::chrono::milliseconds kSlotRetest{400};

// Gives the slot back however the body ends.
class SlotGuard {
 public:
  // Takes no slot itself: take_slot must have succeeded before. The guard does not own the state,
  // which has to outlive it.
  explicit SlotGuard(DownloadsState& state) : state_(&state) {}
  SlotGuard(SlotGuard&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;
  SlotGuard& operator=(SlotGuard&&) = delete;
  ~SlotGuard() { release(); }
  // Clearing the pointer makes a second call do nothing, so the body can release early and the
  // destructor does not give back another job's slot.
  void release() {
    if (state_ == nullptr) return;
    std::lock_guard lock(state_->slots_mutex);
    if (state_->active_slots > 0) --state_->active_slots;
    state_ = nullptr;
  }

 private:
  DownloadsState* state_;
};

// Nothing stores a manager: the pending closure holds it through a shared pointer, so it has to be
// made with make_shared. The host and the runtime are references and must outlive it.
struct Manager : std::enable_shared_from_this<Manager> {
  Manager(std::shared_ptr<DownloadsState> s, core::Host& h, core::Runtime& r, DownloadInputs in)
      : state(std::move(s)), host(h), runtime(r), inputs(std::move(in)), timer(r.make_timer()) {}

  std::shared_ptr<DownloadsState> state;
  core::Host& host;
  core::Runtime& runtime;
  DownloadInputs inputs;
  asio::steady_timer timer;

  // The test and the increment share one lock, so two managers cannot both take the last slot.
  bool take_slot() {
    std::lock_guard lock(state->slots_mutex);
    if (state->active_slots >= kDownloadSlots) return false;
    ++state->active_slots;
    return true;
  }

  void step() {
    if (take_slot()) return start_body();
    update_download_job(*state, host, inputs.job_id, [](DownloadJob& job) {
      job.status = DownloadStatus::Queued;
      job.phase_label = "En cola";
    });
    timer.expires_after(kSlotRetest);
    // The captured pointer keeps the manager and its timer alive during the wait.
    timer.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (ec) return;
      // Tested before the next try for a slot, so a job cancelled in the queue ends without
      // running its body.
      if (is_download_cancel_requested(*self->state, self->inputs.job_id)) {
        finish_download_cancelled(*self->state, self->host, self->inputs.job_id);
        return;
      }
      self->step();
    });
  }

  void fail_body(const std::string& description) {
    update_download_job(*state, host, inputs.job_id, [&](DownloadJob& job) {
      job.status = DownloadStatus::Failed;
      job.error_code = "DOWNLOAD_FAILED";
      job.error_message = description;
      job.finished_at = core::unix_now();
    });
    // The snapshot is read after the update, so the event carries the failed state; without a
    // snapshot no event goes out.
    if (auto now = download_job_snapshot(*state, inputs.job_id)) emit_download_failed(host, *now);
  }

  void start_body() {
    std::uint64_t task = ++state->task_counter;
    auto self = shared_from_this();
    // SlotGuard cannot be copied; behind a shared pointer the closure can, and its copies share
    // one release.
    auto body = [self, task, guard = std::make_shared<SlotGuard>(*state)] {
      std::optional<std::string> failure;
      try {
        (void)run_media_download_job(*self->state, self->host, self->inputs);
      } catch (const std::exception& e) {
        failure = "La tarea de descarga " + std::to_string(task) + " falló: " + e.what();
      } catch (...) {
        failure = "La tarea de descarga " + std::to_string(task) + " falló.";
      }
      // The slot is freed before the failure is reported, so a waiting job need not wait for that.
      guard->release();
      if (failure) self->fail_body(*failure);
      remove_download_cancel_request(*self->state, self->inputs.job_id);
    };
    try {
      runtime.spawn_blocking(std::move(body));
    } catch (const std::exception& e) {
      // The body never ran: its guard went with it and freed the slot.
      fail_body("La tarea de descarga " + std::to_string(task) + " no pudo empezar: " + e.what());
      remove_download_cancel_request(*state, inputs.job_id);
    }
  }
};

}  // namespace

void run_download_manager(std::shared_ptr<DownloadsState> state, core::Host& host, core::Runtime& runtime,
                          DownloadInputs inputs) {
  auto manager = std::make_shared<Manager>(std::move(state), host, runtime, std::move(inputs));
  runtime.spawn([manager] { manager->step(); });
}

}  // namespace lumanto::downloads
