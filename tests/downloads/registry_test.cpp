// The update rule every change of a live job passes, the events it sends and
// the cancel requests, over a registry of the test's own.
#include <gtest/gtest.h>

#include "core/database.h"
#include "downloads/downloads.h"
#include "support/recording_host.h"
#include "support/temp_home.h"

namespace lumanto::downloads {
namespace {

using S = DownloadStatus;

// Each test drives a fresh set of jobs held in memory and checks three outcomes: what the job
// looks like afterwards, which events the recording host received, and what reached the database.
// Jobs are seeded straight into a chosen status, then changed through the update and cancel
// functions and read back as snapshots. The members are destroyed in reverse order, so the state
// goes before the host and the temporary home it was used with.
class Registry : public ::testing::Test {
 protected:
  DownloadJob add(S status, const std::string& id) {
    DownloadJob job;
    job.id = id;
    job.tool_slug = "download-youtube-mp4";
    job.source_url = "https://" + id + "/";
    job.display_title = "t";
    job.status = status;
    job.progress = 42;
    job.phase_label = "Descargando";
    job.created_at = 1;
    job.updated_at = 1;
    EXPECT_TRUE(insert_download_job(state, job));
    return job;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : host.events()) out.push_back(e.name);
    return out;
  }

  testkit::TempHome home;
  testkit::RecordingHost host;
  DownloadsState state;
};

TEST_F(Registry, OnlyMaterialChangesAreStampedStoredAndSent) {
  add(S::Downloading, "a");
  // Speed and remaining time alone do not count as a change: the call returns nothing, and the
  // live job does not keep the new speed either.
  EXPECT_FALSE(update_download_job(state, host, "a", [](DownloadJob& j) {
    j.speed_bytes_per_second = 5;
    j.eta_seconds = 9;
  }));
  auto kept = download_job_snapshot(state, "a");
  EXPECT_EQ(kept->revision, 0u);
  EXPECT_FALSE(kept->speed_bytes_per_second);
  EXPECT_TRUE(host.events().empty());

  // Half a point of progress is enough to count, and takes the revision from 0 to 1.
  auto changed = update_download_job(state, host, "a", [](DownloadJob& j) { j.progress = 42.5f; });
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->revision, 1u);
  EXPECT_EQ(names(), (std::vector<std::string>{"lumanto://download-progress", "lumanto://download-status",
                                               "lumanto://download-job-updated"}));
  // Rows may still be waiting to be written, so they are flushed before a second connection reads
  // them.
  state.rows.flush();
  auto db = core::open_database();
  auto st = db->prepare("SELECT revision, progress FROM download_jobs WHERE id = 'a'");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->int64(0), 1);
  EXPECT_DOUBLE_EQ(st->real(1), 42.5);
}

TEST_F(Registry, RefusedAndTerminalChangesLeaveTheJobWhole) {
  add(S::ResolvingMetadata, "r");
  // Resolving may not jump to finalizing. The progress and label set in the same call are dropped
  // with the status, so a change applies whole or not at all.
  EXPECT_FALSE(update_download_job(state, host, "r", [](DownloadJob& j) {
    j.status = S::Finalizing;
    j.progress = 95;
    j.phase_label = "Guardando archivo…";
  }));
  auto r = download_job_snapshot(state, "r");
  EXPECT_EQ(r->status, S::ResolvingMetadata);
  EXPECT_EQ(r->progress, 42);
  EXPECT_EQ(r->phase_label, "Descargando");

  add(S::Completed, "c");
  // An ended job refuses a change even when its status stays the same, and an unknown id gives the
  // same empty result.
  EXPECT_FALSE(update_download_job(state, host, "c", [](DownloadJob& j) { j.progress = 1; }));
  EXPECT_FALSE(update_download_job(state, host, "missing", [](DownloadJob& j) { j.progress = 1; }));
  EXPECT_TRUE(host.events().empty());

  add(S::Queued, "i");
  update_download_job(state, host, "i", [](DownloadJob& j) { j.status = S::Interrupted; });
  EXPECT_EQ(host.events().front().name, "lumanto://download-progress");
}

TEST_F(Registry, ActiveJobsAndDuplicates) {
  for (auto [s, id] : {std::pair{S::Queued, "q"}, {S::Cancelling, "x"}, {S::Paused, "p"}, {S::Completed, "c"},
                       {S::Interrupted, "i"}})
    add(s, id);
  // Paused and cancelling jobs still count as active. The ids are sorted so that the test does not
  // depend on the order of the list.
  std::vector<std::string> ids;
  for (auto& j : active_download_jobs(state)) ids.push_back(j.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"p", "q", "x"}));

  // Same tool and address as the queued job "q", so the new id does not help: the insert is
  // refused while that one is active.
  DownloadJob again;
  again.id = "q2";
  again.tool_slug = "download-youtube-mp4";
  again.source_url = "https://q/";
  EXPECT_FALSE(insert_download_job(state, again));
  again.source_url = "https://c/";  // its namesake ended
  EXPECT_TRUE(insert_download_job(state, again));
}

TEST_F(Registry, CancelRequestsAndTheCancelledEnd) {
  add(S::Downloading, "d");
  EXPECT_FALSE(is_download_cancel_requested(state, "d"));
  request_download_cancel(state, host, "d", CancellationReason::UserRequested);
  EXPECT_TRUE(is_download_cancel_requested(state, "d"));
  auto j = download_job_snapshot(state, "d");
  EXPECT_EQ(j->status, S::Cancelling);
  EXPECT_EQ(j->phase_label, "Cancelando descarga…");
  // The first reason stays: a later shutdown does not overwrite the user's request.
  request_download_cancel(state, host, "d", CancellationReason::AppShutdown);
  EXPECT_EQ(download_job_snapshot(state, "d")->cancellation_reason, CancellationReason::UserRequested);

  finish_download_cancelled(state, host, "d");
  j = download_job_snapshot(state, "d");
  EXPECT_EQ(j->status, S::Cancelled);
  EXPECT_EQ(j->error_code, "DOWNLOAD_CANCELLED");
  EXPECT_EQ(j->error_message, "No se guardó ningún archivo incompleto.");
  EXPECT_TRUE(j->finished_at);
  host.clear();
  // Finishing a second time sends the three events again but leaves the revision where the first
  // finish put it.
  finish_download_cancelled(state, host, "d");
  EXPECT_EQ(names(), (std::vector<std::string>{"lumanto://download-cancelled", "lumanto://download-status",
                                               "lumanto://download-job-updated"}));
  EXPECT_EQ(download_job_snapshot(state, "d")->revision, j->revision);

  // A request for an id of no job is kept, and changes nothing.
  request_download_cancel(state, host, "nobody", CancellationReason::UserRequested);
  EXPECT_TRUE(is_download_cancel_requested(state, "nobody"));
}

}  // namespace
}  // namespace lumanto::downloads
