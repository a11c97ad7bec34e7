/*
 * Stands in for the desktop layer by writing down what it is asked and answering from what the
 * test has set up. Window operations go through record, which logs the call and then checks the
 * label against the list of windows. One mutex guards the logs, and the condition variable wakes
 * tests that wait for an event or a window question arriving from another thread. The readers
 * return copies, so a test can walk through a result while more calls come in.
 */
#include "support/recording_host.h"

#include <algorithm>
#include <chrono>

namespace lumanto::testkit {

void RecordingHost::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
  cv_.notify_all();
}

// The question is logged whatever the answer is, so a test can wait for code that polls for a
// window that isn't there yet.
bool RecordingHost::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  questions_.emplace_back(label);
  cv_.notify_all();
  return std::find(windows.begin(), windows.end(), label) != windows.end();
}

// Logs before it checks the label: a call on an unknown window fails with "window not found" but
// still appears in window_calls().
core::Result<void> RecordingHost::record(std::string call, std::string_view label) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  cv_.notify_all();
  if (std::find(windows.begin(), windows.end(), label) == windows.end())
    return core::fail(core::AppError::msg("window not found"));
  return {};
}

core::Result<void> RecordingHost::window_show(std::string_view l) { return record("show:" + std::string(l), l); }
core::Result<void> RecordingHost::window_hide(std::string_view l) { return record("hide:" + std::string(l), l); }
core::Result<void> RecordingHost::window_focus(std::string_view l) { return record("focus:" + std::string(l), l); }
core::Result<void> RecordingHost::window_unminimize(std::string_view l) { return record("unminimize:" + std::string(l), l); }
core::Result<void> RecordingHost::window_maximize(std::string_view l) { return record("maximize:" + std::string(l), l); }
core::Result<void> RecordingHost::window_set_title(std::string_view l, std::string_view t) {
  return record("set_title:" + std::string(l) + ":" + std::string(t), l);
}
core::Result<void> RecordingHost::window_close(std::string_view l) {
  // record has released the mutex by the time it returns. Taking the lock before this call would
  // deadlock, as the mutex isn't recursive. Closing "main" twice logs "close:main" twice, and the
  // second call fails because the first removed the label.
  auto r = record("close:" + std::string(l), l);
  std::lock_guard lock(mutex_);
  std::erase(windows, std::string(l));
  return r;
}

// Only logged; the test process keeps running.
void RecordingHost::exit(int code) {
  std::lock_guard lock(mutex_);
  calls_.push_back("exit:" + std::to_string(code));
  cv_.notify_all();
}

std::vector<std::string> RecordingHost::show_file_dialog(const core::DialogRequest& request) {
  std::lock_guard lock(mutex_);
  // The request is logged even when no answer is queued. Each dialog uses up one answer, and a
  // queued empty list acts as a cancelled dialog between two answered ones.
  dialog_requests_.push_back(request);
  if (dialog_answers_.empty()) return {};
  auto answer = std::move(dialog_answers_.front());
  dialog_answers_.erase(dialog_answers_.begin());
  return answer;
}

core::Result<void> RecordingHost::open_uri(std::string_view uri) {
  std::lock_guard lock(mutex_);
  // The address is logged before the failure check, so failed attempts are listed too. The error
  // stays in force for later calls until the test resets it.
  opened_uris_.emplace_back(uri);
  if (open_uri_error) return core::fail(core::AppError::msg(*open_uri_error));
  return {};
}

void RecordingHost::queue_dialog_answer(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(paths));
}

std::vector<core::DialogRequest> RecordingHost::dialog_requests() const {
  std::lock_guard lock(mutex_);
  return dialog_requests_;
}

std::vector<std::string> RecordingHost::opened_uris() const {
  std::lock_guard lock(mutex_);
  return opened_uris_;
}

std::vector<EmittedEvent> RecordingHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<EmittedEvent> RecordingHost::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<std::string> RecordingHost::window_calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool RecordingHost::wait_for(std::string_view name, std::size_t count, int timeout_ms) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before any sleep and counts the whole log since the last clear(), so
  // earlier events count. After two emits, waiting for 2 returns at once, and waiting for one more
  // means asking for 3. The result is false if the time runs out first.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [&](const auto& e) { return e.name == name; })) >= count;
  });
}

bool RecordingHost::wait_for_window_question(std::string_view label, std::size_t count, int timeout_ms) const {
  std::unique_lock lock(mutex_);
  // Counts as wait_for does, over questions about this label whether they were answered yes or no.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return static_cast<std::size_t>(std::count(questions_.begin(), questions_.end(), label)) >= count;
  });
}

// Empties just the events, window calls and questions. Queued dialog answers, dialog requests,
// opened addresses and the window list stay as they are.
void RecordingHost::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  calls_.clear();
  questions_.clear();
}

}  // namespace lumanto::testkit
