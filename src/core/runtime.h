#pragma once
// The asynchronous runtime: a worker pool for commands, a separate pool for
// blocking work (outside programs, dialogs, network), and timers.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace lumanto::core {

class Runtime {
 public:
  // At least 8 workers, so that a dialog or a slow call can't starve the rest.
  explicit Runtime(unsigned workers = 0, unsigned blocking = 32);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  // After the task the allocator hands freed memory back to the system,
  // unless told not to (light tasks, where that costs more than the task).
  enum class GiveBack { Yes, No };
  void spawn_blocking(std::function<void()> task, GiveBack give_back = GiveBack::Yes);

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
};

}  // namespace lumanto::core
