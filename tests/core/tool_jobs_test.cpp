/*
 * Follows jobs through a registry from registration through progress and cancellation, ending with
 * updates from many threads. The fixture supplies a recording host and a registry. The registry's
 * reporting calls take that host, so a test can compare the events it recorded with the state read
 * back by id. Registration returns the id that the later calls need. A failed or cancelled job
 * leaves the active list, yet get() still finds it after a cancel.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/tool_jobs.h"
#include "support/recording_host.h"

using namespace lumanto;
using core::ToolJobStatus;

namespace {
// 8-4-4-4-12 lower-case hex, version 4, RFC 4122 variant.
bool is_uuid_v4(const std::string& id) {
  // The length is settled first, so the fixed indexes 14 and 19 read below are in range.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    // Dashes must stand at the four positions and nowhere else: a hex digit at index 8 fails here,
    // and so does a dash at index 5.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
  // variant bits 10xx leave only 8, 9, a or b.
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}
}  // namespace

// GoogleTest builds a new fixture object for each test, so no job or event carries over from one
// to the next.
class ToolJobs : public ::testing::Test {
 protected:
  testkit::RecordingHost host;
  core::ToolJobRegistry registry;
};

TEST_F(ToolJobs, RegisterGivesAQueuedLiveJobAndNoEvent) {
  std::string id = registry.register_tool_job("compress-pdf");
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  EXPECT_TRUE(host.events().empty());
  auto live = registry.active_tool_jobs();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].status, ToolJobStatus::Queued);
  // The id holds only hex digits and dashes, so it can be joined into the expected JSON without
  // escaping.
  EXPECT_EQ(core::job_id_response(id).dump(), "{\"job_id\":\"" + id + "\"}");
}

TEST_F(ToolJobs, PayloadKeepsKeyOrderClampsAndKeepsOutputsAndError) {
  std::string id = registry.register_tool_job("merge-pdf");
  ASSERT_TRUE(registry.update_tool_job(host, id, ToolJobStatus::Running, 150, "Preparando…",
                                       std::vector<std::string>{"/tmp/a.pdf"}));
  // The progress of -5 is raised to 0. The nullopt leaves the stored output paths as they were,
  // while the last argument becomes the stored error.
  ASSERT_TRUE(registry.report_tool_job_progress(host, id, -5, "Ejecutando merge-pdf…", std::nullopt,
                                                std::string("warn")));
  // No outputs or error are passed here, so the "warn" seen in the third event can only come from
  // the stored job.
  ASSERT_TRUE(registry.update_tool_job(host, id, ToolJobStatus::Failed, 100, "Error"));
  auto events = host.events_named(core::kJobProgressEvent);
  ASSERT_EQ(events.size(), 3u);
  // The whole text is compared, which fixes the key order, the clamp of 150 to 100.0 and the
  // explicit null for a job without an error.
  EXPECT_EQ(events[0].payload.dump(),
            "{\"job_id\":\"" + id +
                "\",\"tool_slug\":\"merge-pdf\",\"status\":\"running\",\"progress\":100.0,"
                "\"message\":\"Preparando…\",\"output_paths\":[\"/tmp/a.pdf\"],\"error\":null}");
  EXPECT_EQ(events[1].payload["progress"], 0.0);
  EXPECT_EQ(events[1].payload["output_paths"], Json::array({"/tmp/a.pdf"}));
  EXPECT_EQ(events[2].payload["status"], "failed");
  EXPECT_EQ(events[2].payload["error"], "warn");
  EXPECT_TRUE(registry.active_tool_jobs().empty());
}

TEST_F(ToolJobs, NonFiniteProgressIsWrittenAsNull) {
  std::string id = registry.register_tool_job("x");
  // JSON has no form for NaN, so the payload must carry a null; the update itself still succeeds.
  ASSERT_TRUE(registry.report_tool_job_progress(host, id, std::nanf(""), "m"));
  EXPECT_TRUE(host.events()[0].payload["progress"].is_null());
}

TEST_F(ToolJobs, UnknownIdFailsAndEmitsNothing) {
  auto r = registry.update_tool_job(host, "nope", ToolJobStatus::Running, 1, "m");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Job no encontrado");
  EXPECT_TRUE(host.events().empty());
}

TEST_F(ToolJobs, CancelMarksAtOnceAndALaterUpdateWins) {
  std::string id = registry.register_tool_job("split-pdf");
  ASSERT_TRUE(registry.report_tool_job_progress(host, id, 35, "Ejecutando split-pdf…"));
  // Drops the progress event, so that the empty list below speaks of the cancel alone.
  host.clear();
  registry.cancel_tool_job(host, id);
  // The job was already running, so cancelling changes its stored state without an event; a queued
  // job, tested next, does get one.
  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(registry.is_tool_job_cancelled(id));
  auto job = registry.get(id);
  EXPECT_EQ(job->status, ToolJobStatus::Cancelled);
  EXPECT_EQ(job->message, "Cancelado");
  EXPECT_EQ(job->progress, 35);
  EXPECT_TRUE(registry.active_tool_jobs().empty());
  // Cancelled is not final: work that still reaches its end may report it, and that status
  // replaces the mark.
  ASSERT_TRUE(registry.update_tool_job(host, id, ToolJobStatus::Completed, 100, "Completado"));
  EXPECT_EQ(host.events()[0].payload["status"], "completed");
}

TEST_F(ToolJobs, AQueuedJobCancelledEndsAtOnceAndNeverBegins) {
  std::string id = registry.register_tool_job("heic-to-jpg");
  registry.cancel_tool_job(host, id);
  auto events = host.events_named(core::kJobProgressEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["job_id"], id);
  EXPECT_EQ(events[0].payload["status"], "cancelled");
  EXPECT_EQ(events[0].payload["progress"], 0.0);
  EXPECT_EQ(events[0].payload["message"], "Cancelado");
  EXPECT_TRUE(registry.active_tool_jobs().empty());
  // Its turn comes: nothing starts, nothing is reported; a second cancel adds nothing.
  EXPECT_FALSE(registry.begin_tool_job(host, id, 12, "Preparando imagen…"));
  registry.cancel_tool_job(host, id);
  EXPECT_EQ(host.events().size(), 1u);
  EXPECT_EQ(registry.get(id)->status, ToolJobStatus::Cancelled);

  std::string next = registry.register_tool_job("heic-to-jpg");
  ASSERT_TRUE(registry.begin_tool_job(host, next, 12, "Preparando imagen…"));
  EXPECT_EQ(host.events().back().payload["status"], "running");
  // Only a queued job can begin. A second start of a running job and a start of an unknown id are
  // refused without an event, so the total stays at two: one cancellation and one start.
  EXPECT_FALSE(registry.begin_tool_job(host, next, 12, "Preparando imagen…"));
  EXPECT_FALSE(registry.begin_tool_job(host, "ghost", 12, "Preparando imagen…"));
  EXPECT_EQ(host.events().size(), 2u);
}

TEST_F(ToolJobs, CancellingAnUnknownIdLeavesAFlagOnly) {
  registry.cancel_tool_job(host, "ghost");
  // The cancel flag is kept for the id even though no job exists under it, so the flag and get()
  // can disagree.
  EXPECT_TRUE(registry.is_tool_job_cancelled("ghost"));
  EXPECT_FALSE(registry.is_tool_job_cancelled("other"));
  EXPECT_FALSE(registry.get("ghost"));
}

TEST_F(ToolJobs, ConcurrentUpdatesOfManyJobs) {
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(registry.register_tool_job("t"));
  std::vector<std::thread> threads;
  for (const auto& id : ids)
    threads.emplace_back([&, id] {
      // Steps 0, 10 and so on to 100 make 11 reports per job. A failed ASSERT_TRUE returns from
      // this lambda only, and the other threads go on.
      for (int p = 0; p <= 100; p += 10) ASSERT_TRUE(registry.report_tool_job_progress(host, id, p, "m"));
      if (id == ids[0]) registry.cancel_tool_job(host, id);
    });
  for (auto& t : threads) t.join();
  // 16 jobs with 11 reports each make 176 events. The cancel of the first job adds none because
  // that job is running, so a lost or doubled event shows in the count.
  EXPECT_EQ(host.events().size(), 16u * 11u);
}
