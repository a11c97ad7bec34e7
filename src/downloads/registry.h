#pragma once
// The live downloads of one program: the registry every change passes
// through, the cancel requests the stages poll, the two run slots, and the
// one writer that keeps the rows of download_jobs in step.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/host.h"
#include "core/uuid.h"
#include "downloads/job.h"

namespace lumanto::downloads {

inline constexpr std::string_view kDownloadCreatedEvent = "lumanto://download-created";
inline constexpr std::string_view kDownloadProgressEvent = "lumanto://download-progress";
inline constexpr std::string_view kDownloadStatusEvent = "lumanto://download-status";
inline constexpr std::string_view kDownloadJobUpdatedEvent = "lumanto://download-job-updated";
inline constexpr std::string_view kDownloadCompletedEvent = "lumanto://download-completed";
inline constexpr std::string_view kDownloadFailedEvent = "lumanto://download-failed";
inline constexpr std::string_view kDownloadCancelledEvent = "lumanto://download-cancelled";

// Writes rows in the order changes were accepted, away from the registry's
// lock: a busy database never holds up a progress line or a list. Between
// two writes of changes that end nothing it leaves kRowGap.
class RowWriter {
 public:
  static constexpr std::chrono::milliseconds kRowGap{1000};
  RowWriter();
  ~RowWriter();
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  void push(DownloadJob job);
  // Waits until every row pushed so far is written (or failed).
  void flush();

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<DownloadJob> queue_;
  bool busy_ = false;
  int flushing_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// How long the yt-dlp runs that only ask may take; a stalled one is ended.
struct DownloadLimits {
  std::chrono::milliseconds probe{120000};
  std::chrono::milliseconds cookie_test{60000};
  std::chrono::milliseconds capture{120000};
  std::chrono::milliseconds ffmpeg{3600000};
};

struct DownloadsState {
  DownloadLimits limits;

  std::mutex registry_mutex;
  std::unordered_map<std::string, DownloadJob> registry;
  std::vector<std::string> order;  // ids in creation order

  std::mutex cancel_mutex;
  std::set<std::string> cancel_requests;

  std::mutex slots_mutex;
  std::size_t active_slots = 0;

  // Pick, capture and clear of the stored cookies, one at a time.
  std::mutex cookies_mutex;

  // Whether an executable's --help lists --impersonate, by its path.
  std::mutex impersonate_mutex;
  std::map<std::string, bool> impersonate_support;

  std::atomic<std::uint64_t> task_counter{0};

  RowWriter rows;
};

inline constexpr std::size_t kDownloadSlots = 2;

std::optional<DownloadJob> download_job_snapshot(DownloadsState& state, const std::string& id);
// Copies of the jobs in an active status (what shutdown and the updater read).
std::vector<DownloadJob> active_download_jobs(DownloadsState& state);
// Every live job, in creation order.
std::vector<DownloadJob> live_download_jobs(DownloadsState& state);

// The registry's insert: the new job, unless an active one has the same slug
// and address (then false and nothing changes).
bool insert_download_job(DownloadsState& state, const DownloadJob& job);

// The update rule: applies `change` to the live job under the lock, keeps it
// only when the transition is allowed and something material changed, then
// stamps, queues the row and sends the events. The copy, or nothing.
std::optional<DownloadJob> update_download_job(DownloadsState& state, core::Host& host, const std::string& id,
                                               const std::function<void(DownloadJob&)>& change);

// Writes one row now (the writer's body).
DownloadResult<void> upsert_download_job(const DownloadJob& job);

void emit_download_event(core::Host& host, std::string_view event, const DownloadJob& job);
void emit_download_completed(core::Host& host, const DownloadJob& job);
void emit_download_failed(core::Host& host, const DownloadJob& job);
void emit_download_cancelled(core::Host& host, const DownloadJob& job);
void emit_download_update(core::Host& host, const DownloadJob& job);

// The cancel requests.
void add_download_cancel_request(DownloadsState& state, const std::string& id);
bool is_download_cancel_requested(DownloadsState& state, const std::string& id);
void remove_download_cancel_request(DownloadsState& state, const std::string& id);
// The job ends cancelled; what it made is taken back by its run first.
void finish_download_cancelled(DownloadsState& state, core::Host& host, const std::string& id);
// The cancel command's body, also the shutdown's (app_shutdown).
void request_download_cancel(DownloadsState& state, core::Host& host, const std::string& id,
                             CancellationReason reason);

// The download list: live jobs merged with the 20 newest rows, newest first.
std::vector<DownloadJob> query_download_jobs(DownloadsState& state);
using core::parse_uuid_text;

}  // namespace lumanto::downloads
