#pragma once
// A Host that records what the core asks of the desktop layer.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"

namespace lumanto::testkit {

struct EmittedEvent {
  std::string name;
  Json payload;
};

class RecordingHost : public core::Host {
 public:
  void emit(std::string_view event, const Json& payload) override;
  bool window_exists(std::string_view label) override;
  core::Result<void> window_show(std::string_view label) override;
  core::Result<void> window_hide(std::string_view label) override;
  core::Result<void> window_focus(std::string_view label) override;
  core::Result<void> window_unminimize(std::string_view label) override;
  core::Result<void> window_maximize(std::string_view label) override;
  core::Result<void> window_set_title(std::string_view label, std::string_view title) override;
  core::Result<void> window_close(std::string_view label) override;
  void exit(int code) override;
  std::vector<std::string> show_file_dialog(const core::DialogRequest& request) override;
  core::Result<void> open_uri(std::string_view uri) override;

  // Scripted dialog answers, taken in order; an empty queue answers "cancelled".
  void queue_dialog_answer(std::vector<std::string> paths);
  std::vector<core::DialogRequest> dialog_requests() const;
  // URIs handed to open_uri; `open_uri_error` makes the launcher fail with that text.
  std::vector<std::string> opened_uris() const;
  std::optional<std::string> open_uri_error;

  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  // "show:main", "set_title:main:Lumanto", "exit:0", in call order.
  std::vector<std::string> window_calls() const;
  // Waits until an event of that name has been emitted `count` times.
  bool wait_for(std::string_view name, std::size_t count = 1, int timeout_ms = 5000) const;
  // Waits until window_exists has been asked about `label` `count` times.
  bool wait_for_window_question(std::string_view label, std::size_t count = 1, int timeout_ms = 5000) const;
  void clear();

  std::vector<std::string> windows{"splash", "main"};

 private:
  core::Result<void> record(std::string call, std::string_view label);
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<EmittedEvent> events_;
  std::vector<std::string> calls_;
  std::vector<std::string> questions_;  // labels asked of window_exists
  std::vector<std::vector<std::string>> dialog_answers_;
  std::vector<core::DialogRequest> dialog_requests_;
  std::vector<std::string> opened_uris_;
};

}  // namespace lumanto::testkit
