#pragma once
// The asynchronous runtime: a worker pool for commands, a pool for blocking
// file work (outside programs, dialogs, conversions), a pool for calls that
// wait on a network peer, and timers. Waiting on the network never holds a
// thread that file work needs.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace lumanto::core {

class Runtime {
 public:
  // At least 8 workers, so that a dialog or a slow call can't starve the rest.
  explicit Runtime(unsigned workers = 0, unsigned blocking = 32, unsigned network = 16);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  // After the task the allocator hands freed memory back to the system,
  // unless told not to (light tasks, where that costs more than the task).
  enum class GiveBack { Yes, No };
  void spawn_blocking(std::function<void()> task, GiveBack give_back = GiveBack::Yes);
  // Work that mostly waits on a network peer (a call to a service, a
  // download): its own bounded pool; by default nothing is handed back.
  void spawn_network(std::function<void()> task, GiveBack give_back = GiveBack::No);

  // Runs `fn` on the blocking pool and waits for its result.
  template <class F>
  auto run_blocking(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto fut = task->get_future();
    spawn_blocking([task] { (*task)(); });
    return fut.get();
  }

  // A timer bound to the worker pool's executor.
  asio::steady_timer make_timer();
  asio::thread_pool::executor_type executor() { return workers_.get_executor(); }

  // Stops accepting work and joins every thread.
  void shutdown();

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
  asio::thread_pool network_;
};

// At most `limit` tasks at once on one of the runtime's pools; the rest wait
// in order without holding a thread (the AI runs: a user who presses
// "Generar" many times on a slow connection queues them; image jobs waiting
// for memory to decode in).
class TaskLane : public std::enable_shared_from_this<TaskLane> {
 public:
  enum class Pool { Network, Blocking };
  explicit TaskLane(std::size_t limit, Pool pool = Pool::Network, Runtime::GiveBack give_back = Runtime::GiveBack::No);
  void post(Runtime& runtime, std::function<void()> task);
  // Running and waiting tasks.
  std::size_t pending() const;

 private:
  void start(Runtime& runtime, std::function<void()> task);
  void finished(Runtime& runtime);

  const std::size_t limit_;
  const Pool pool_;
  const Runtime::GiveBack give_back_;
  mutable std::mutex mutex_;
  std::size_t running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace lumanto::core
