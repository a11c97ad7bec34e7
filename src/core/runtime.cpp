/*
 * Runs queued functions on three separate thread pools, and lets a TaskLane cap how many of its
 * tasks occupy a pool at once. A lane's task passes through post, start and finished, which starts
 * the next waiting task or frees the slot. The lane's mutex guards the count and the queue and is
 * released before a task is handed to a pool. Tasks hold a reference to the Runtime, so it must
 * outlive them.
 */
#include "core/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <thread>

#include "core/memory.h"

namespace lumanto::core {

namespace {
unsigned worker_count(unsigned requested) {
  if (requested != 0) return requested;
  // hardware_concurrency may answer 0 when unknown; the floor of 8 covers that too.
  return std::max(8u, std::thread::hardware_concurrency());
}

void post_to(asio::thread_pool& pool, std::function<void()> task, Runtime::GiveBack give_back) {
  if (give_back == Runtime::GiveBack::No) {
    asio::post(pool, std::move(task));
    return;
  }
  asio::post(pool, [task = std::move(task)] {
    task();
    give_back_memory();
  });
}
}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking, unsigned network)
    : workers_(worker_count(workers)), blocking_(std::max(1u, blocking)), network_(std::max(1u, network)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { asio::post(workers_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task, GiveBack give_back) {
  // Blocking work (a PDF job, a page count) is where the big allocations
  // happen; what it freed goes back to the system once it ends.
  post_to(blocking_, std::move(task), give_back);
}

void Runtime::spawn_network(std::function<void()> task, GiveBack give_back) {
  post_to(network_, std::move(task), give_back);
}

asio::steady_timer Runtime::make_timer() { return asio::steady_timer(workers_.get_executor()); }

// Every pool is stopped before the first join, so the joins wait only for tasks already running;
// queued ones are dropped. Must not be called from a pool's own thread, which would be joining
// itself.
void Runtime::shutdown() {
  workers_.stop();
  blocking_.stop();
  network_.stop();
  workers_.join();
  blocking_.join();
  network_.join();
}

TaskLane::TaskLane(std::size_t limit, Pool pool, Runtime::GiveBack give_back)
    : limit_(std::max<std::size_t>(1, limit)), pool_(pool), give_back_(give_back) {}

void TaskLane::post(Runtime& runtime, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (running_ >= limit_) {
      waiting_.push_back(std::move(task));
      return;
    }
    // The slot is taken under the same lock as the test, so concurrent posts can't exceed the
    // limit.
    ++running_;
  }
  start(runtime, std::move(task));
}

std::size_t TaskLane::pending() const {
  std::lock_guard lock(mutex_);
  return running_ + waiting_.size();
}

void TaskLane::start(Runtime& runtime, std::function<void()> task) {
  // `self` keeps the lane alive until the task ends, which requires a lane owned by a shared_ptr.
  auto run = [self = shared_from_this(), &runtime, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // The task reports its own failures; the lane must go on.
    }
    self->finished(runtime);
  };
  if (pool_ == Pool::Blocking)
    runtime.spawn_blocking(std::move(run), give_back_);
  else
    runtime.spawn_network(std::move(run), give_back_);
}

void TaskLane::finished(Runtime& runtime) {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      return;
    }
    // The slot passes straight to the oldest waiting task, so `running_` stays unchanged.
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  start(runtime, std::move(next));
}

}  // namespace lumanto::core
