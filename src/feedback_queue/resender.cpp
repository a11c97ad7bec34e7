#include "feedback_queue/resender.h"

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <mutex>
#include <optional>

#include "core/log.h"
#include "feedback_queue/resend.h"

namespace lumanto::feedback_queue {

// What the pool's tasks and the timer share. They hold it weakly, so that a
// task left in a stopped pool keeps nothing alive.
struct FeedbackResender::Steps : std::enable_shared_from_this<Steps> {
  Steps(std::shared_ptr<platform_api::AccessTokenCache> tokens, core::Runtime& runtime)
      : tokens(std::move(tokens)), runtime(runtime), timer(runtime.make_timer()) {}

  // Under the lock: the future of the work asked so far, with a step on its
  // way to do it.
  std::shared_future<void> ask();
  void post();
  // The work asked, on a network thread, until nothing is left to do now.
  void run();
  // Under the lock: wakes a step when the next planned pass comes due.
  void arm_timer();

  const std::shared_ptr<platform_api::AccessTokenCache> tokens;
  core::Runtime& runtime;
  std::mutex mutex;
  asio::steady_timer timer;
  bool stopped = false;
  bool busy = false;         // a step is posted or running
  bool pass_asked = false;   // a pass over every row
  bool plan_asked = true;    // the rows a last run left are planned at start
  bool was_online = false;
  // Unix seconds of the next planned pass, if any.
  std::optional<std::int64_t> due_at;
  // After an unreachable answer no row is tried before this time.
  std::int64_t hold_until = 0;
  // Kept when the step that is busy goes idle.
  std::promise<void> done;
  std::shared_future<void> done_future;
};

namespace {
std::shared_future<void> ready() {
  std::promise<void> p;
  p.set_value();
  return p.get_future().share();
}
}  // namespace

std::shared_future<void> FeedbackResender::Steps::ask() {
  if (!done_future.valid()) {
    done = std::promise<void>();
    done_future = done.get_future().share();
  }
  if (!busy && !stopped) {
    busy = true;
    post();
  }
  return done_future;
}

void FeedbackResender::Steps::post() {
  runtime.spawn_network([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->run();
  });
}

void FeedbackResender::Steps::arm_timer() {
  if (!due_at) {
    timer.cancel();
    return;
  }
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(*due_at));
  timer.expires_after(
      std::chrono::duration_cast<asio::steady_timer::duration>(at - std::chrono::system_clock::now()));
  timer.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
    if (ec) return;
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex);
    if (!self->busy && !self->stopped) {
      self->busy = true;
      self->post();
    }
  });
}

void FeedbackResender::Steps::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    if (stopped) return;
    if (plan_asked && !pass_asked) {
      plan_asked = false;
      lock.unlock();
      auto due = next_resend_due(*tokens);
      if (!due) log::warn(kLogTarget, "feedback resend not planned", {{"error", due.error().display()}});
      lock.lock();
      if (due) due_at = *due ? std::optional(std::max(**due, hold_until)) : std::nullopt;
      continue;
    }
    const bool timer_due = due_at && unix_now() >= *due_at;
    if (!pass_asked && !timer_due) {
      // Nothing to do before the next row comes due.
      arm_timer();
      busy = false;
      if (done_future.valid()) {
        done.set_value();
        done_future = {};
      }
      return;
    }
    // A pass asked for (a reconnection, a sign-in) tries every row at once.
    const ResendScope scope = pass_asked ? ResendScope::All : ResendScope::Due;
    if (pass_asked) hold_until = 0;
    pass_asked = false;
    lock.unlock();
    const std::int64_t now = unix_now();
    auto summary = resend_pending_feedback(*tokens, now, scope);
    if (!summary)
      log::warn(kLogTarget, "feedback resend failed", {{"error", summary.error().display()}});
    else if (summary->sent + summary->deferred + summary->failed > 0)
      log::info(kLogTarget, "feedback resend",
                {{"sent", std::to_string(summary->sent)},
                 {"deferred", std::to_string(summary->deferred)},
                 {"failed", std::to_string(summary->failed)}});
    lock.lock();
    if (summary && summary->retry_at) hold_until = *summary->retry_at;
    // A pass that could not run is tried again after the shortest wait.
    if (!summary) hold_until = now + resend_backoff_seconds(1);
    plan_asked = true;
    due_at.reset();
  }
}

FeedbackResender::FeedbackResender(std::shared_ptr<platform_api::AccessTokenCache> tokens,
                                   core::Runtime& runtime)
    : steps_(std::make_shared<Steps>(std::move(tokens), runtime)) {
  std::lock_guard lock(steps_->mutex);
  (void)steps_->ask();
}

FeedbackResender::~FeedbackResender() {
  std::lock_guard lock(steps_->mutex);
  steps_->stopped = true;
  steps_->timer.cancel();
}

std::shared_future<void> FeedbackResender::connection_changed(bool online) {
  bool start = false;
  {
    std::lock_guard lock(steps_->mutex);
    start = online && !steps_->was_online;
    steps_->was_online = online;
  }
  return start ? trigger() : ready();
}

std::shared_future<void> FeedbackResender::trigger() {
  std::lock_guard lock(steps_->mutex);
  steps_->pass_asked = true;
  return steps_->ask();
}

std::shared_future<void> FeedbackResender::queued() {
  std::lock_guard lock(steps_->mutex);
  steps_->hold_until = std::max(steps_->hold_until, unix_now() + resend_backoff_seconds(1));
  steps_->plan_asked = true;
  return steps_->ask();
}

}  // namespace lumanto::feedback_queue
