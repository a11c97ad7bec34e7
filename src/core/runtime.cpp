#include "core/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <thread>

#include "core/memory.h"

namespace lumanto::core {

namespace {
unsigned worker_count(unsigned requested) {
  if (requested != 0) return requested;
  return std::max(8u, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking)
    : workers_(worker_count(workers)), blocking_(std::max(1u, blocking)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { asio::post(workers_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task, GiveBack give_back) {
  // Blocking work (a PDF job, a page count) is where the big allocations
  // happen; what it freed goes back to the system once it ends.
  if (give_back == GiveBack::No) {
    asio::post(blocking_, std::move(task));
    return;
  }
  asio::post(blocking_, [task = std::move(task)] {
    task();
    give_back_memory();
  });
}

asio::steady_timer Runtime::make_timer() { return asio::steady_timer(workers_.get_executor()); }

void Runtime::shutdown() {
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}

}  // namespace lumanto::core
