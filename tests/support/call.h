#pragma once
// Calls a command through the dispatcher and waits for its reply.
#include <future>
#include <string>

#include "commands/dispatcher.h"

namespace lumanto::testkit {

struct CallResult {
  bool handled = false;
  bool ok = false;
  Json value;
  // The error text of a refused or failed call.
  std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

inline CallResult call(commands::Dispatcher& d, const std::string& name, Json args = Json::object(),
                       int timeout_ms = 30000) {
  auto promise = std::make_shared<std::promise<CallResult>>();
  auto future = promise->get_future();
  bool handled = d.dispatch(name, std::move(args), [promise](bool ok, Json value) {
    promise->set_value({true, ok, std::move(value)});
  });
  if (!handled) return {false, false, Json(commands::not_found_text(name))};
  if (future.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready)
    return {true, false, Json("timed out")};
  return future.get();
}

}  // namespace lumanto::testkit
