/*
 * Takes the app's shutdown from the question whether jobs are still active to the closing of the
 * main window. Job sources are registered with state.shutdown by group, and tool jobs come from
 * their own registry; evaluating the shutdown merges them into one decision unless approval was
 * already given. Confirming cancels the jobs, waits for them within a deadline, clears scratch
 * files and then closes the window or exits. The tests follow these steps through the events,
 * window calls and log lines that are recorded on the way.
 */
#include "app/shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>

#include "core/folders.h"
#include "core/process.h"
#include "support/dispatch_fixture.h"
#include "support/log_capture.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;

// Stand-in for a subsystem that registers its jobs with the coordinator.
struct FakeJobs {
  std::vector<app::ActiveJobSummary> jobs;
  // When false, a cancel is counted but the jobs stay listed, so the shutdown keeps seeing them
  // until its deadline passes.
  std::atomic<bool> stop_on_cancel{true};
  std::atomic<int> cancelled{0};
  std::mutex mutex;

  // Both callbacks capture this, so the FakeJobs object must outlive the coordinator's use of
  // them. They share the mutex, so a listing never sees the vector while it is being cleared.
  app::ShutdownJobSource source() {
    return {[this] {
              std::lock_guard lock(mutex);
              return jobs;
            },
            [this](core::Host&) {
              std::lock_guard lock(mutex);
              // The count is taken before the clear, since it is the number of jobs reported as
              // cancelled.
              std::size_t n = jobs.size();
              cancelled += static_cast<int>(n);
              if (stop_on_cancel) jobs.clear();
              return n;
            }};
  }
};

class Shutdown : public ::testing::Test, protected testkit::DispatchFixture {
 protected:
  // Flattens the shutdown events, in the order they were sent, to "state|message|remaining" or
  // "ready|payload". Events with other names are skipped, so what tool jobs emit while being
  // cancelled does not disturb the comparison.
  std::vector<std::string> progress_messages() {
    std::vector<std::string> out;
    for (const auto& e : host.events()) {
      if (e.name == app::kShutdownProgressEvent)
        out.push_back(e.payload["state"].get<std::string>() + "|" + e.payload["message"].get<std::string>() + "|" +
                      std::to_string(e.payload["remaining"].get<int>()));
      else if (e.name == app::kShutdownReadyEvent)
        out.push_back("ready|" + e.payload.dump());
    }
    return out;
  }

  FakeJobs downloads_, components_;
};

TEST_F(Shutdown, NothingActiveExitsAtOnce) {
  auto r = run("request_app_shutdown");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), R"({"decision":"exit_now"})");
  EXPECT_TRUE(host.events().empty());
}

TEST_F(Shutdown, DecisionListsDownloadsThenToolsThenComponents) {
  // Widened to a double, 33.3f would print as 33.29999923706055. The expected text below asks for
  // 33.3, so the conversion to JSON has to keep the short form.
  downloads_.jobs = {{"d1", "download", "Video uno", "Downloading", 33.3f}, {"d2", "download", "Video dos", "Queued", 0}};
  components_.jobs = {{"c1", "component", "ffmpeg", "Instalando", 0}};
  // Components are registered before downloads, yet the list below starts with downloads: the
  // order follows the group and not the order of registration.
  app::register_shutdown_job_source(state.shutdown, app::ShutdownJobGroup::Components, components_.source());
  app::register_shutdown_job_source(state.shutdown, app::ShutdownJobGroup::Downloads, downloads_.source());
  auto id = state.tool_jobs->register_tool_job("compress-pdf");

  auto d = app::evaluate_shutdown(state.shutdown);
  ASSERT_TRUE(d.confirmation_required);
  EXPECT_EQ(app::to_json(d).dump(),
            R"({"decision":"confirmation_required","active_jobs":[)"
            R"({"id":"d1","kind":"download","title":"Video uno","phase_label":"Downloading","progress":33.3},)"
            R"({"id":"d2","kind":"download","title":"Video dos","phase_label":"Queued","progress":0.0},)"
            R"({"id":")" + id + R"(","kind":"tool","title":"compress-pdf","phase_label":"Procesando","progress":0.0},)"
            R"({"id":"c1","kind":"component","title":"ffmpeg","phase_label":"Instalando","progress":0.0}],"total_count":4})");
  EXPECT_EQ(run("request_app_shutdown").value, app::to_json(d));

  app::emit_shutdown_confirmation(host, d);
  ASSERT_EQ(host.events_named(app::kConfirmationRequiredEvent).size(), 1u);

  // Approval outranks the job list. The four jobs are still there, but no confirmation is asked
  // for any more.
  state.shutdown.approve();
  EXPECT_FALSE(app::evaluate_shutdown(state.shutdown).confirmation_required);
}

TEST_F(Shutdown, ConfirmCancelsJobsCleansScratchAndClosesMain) {
  testkit::LogCapture logs;
  auto id = state.tool_jobs->register_tool_job("video-trim");
  ASSERT_TRUE(state.tool_jobs->report_tool_job_progress(host, id, 40, "Recortando…"));
  downloads_.jobs = {{"d1", "download", "Video", "Downloading", 10}};
  app::register_shutdown_job_source(state.shutdown, app::ShutdownJobGroup::Downloads, downloads_.source());
  // An outside program of the tool job, still running when the wait ends.
  std::optional<core::ProcessResult> program;
  // Fulfilled once the shell has printed its line, so the shutdown below cannot begin before the
  // program is really running.
  std::promise<void> running;
  std::thread runner([&] {
    core::ProcessOptions options;
    options.program = "/bin/sh";
    // exec replaces the shell with sleep, so the signal that ends the program reaches the sleeping
    // process itself and no child of the shell is left to hold the output open.
    options.args = {"-c", "echo running; exec sleep 30"};
    options.on_stdout_line = [&](std::string_view line) {
      if (line == "running") running.set_value();
    };
    if (auto r = core::run_process(options)) program = *r;
  });
  running.get_future().wait();

  auto temp = *core::app_temp_dir();
  // Of these names only those starting with "dl-" or "music-" are removed. "dl" lacks the dash,
  // and "video-z" does not match although "vid-y.tmp" below does.
  for (const char* dir : {"dl-123", "music-x", "dl", "video-z", "other"}) fs::create_directory(temp / dir);
  std::ofstream(temp / "dl-123" / "part.bin") << "x";
  std::ofstream(temp / "vid-y.tmp") << "x";
  // Starts with a removable prefix but is not valid UTF-8, and is expected to stay.
  fs::create_directory(temp / "dl-\xff");
  // Drops what the preparation recorded, such as the progress report of the tool job, so that what
  // follows comes from the shutdown alone.
  host.clear();

  auto r = run("confirm_app_shutdown");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  // The first count is one download plus one tool job. Both stop when cancelled, so the next count
  // is already 0 and the wait ends without using up its deadline.
  EXPECT_EQ(progress_messages(), (std::vector<std::string>{
                                     "cancelling_jobs|Cancelando trabajos y limpiando archivos temporales…|2",
                                     "cancelling_jobs|Cancelando 0 trabajos…|0",
                                     "releasing_resources|Liberando recursos…|0",
                                     "ready|null",
                                 }));
  EXPECT_EQ(host.window_calls(), std::vector<std::string>{"close:main"});
  EXPECT_EQ(state.tool_jobs->get(id)->status, core::ToolJobStatus::Cancelled);
  EXPECT_EQ(downloads_.cancelled, 1);
  // The runner thread writes program, so it may be read only after this join.
  runner.join();
  ASSERT_TRUE(program.has_value());
  EXPECT_FALSE(program->success());
  // A non-zero signal shows that the program was ended from outside and did not finish its 30
  // seconds of sleep.
  EXPECT_NE(program->term_signal, 0);
  EXPECT_TRUE(state.shutdown.approved());
  EXPECT_EQ(logs.count("INFO lumanto_desktop_lib::shutdown::coordinator: shutdown: cancelled active jobs "
                       "downloads=1 tools=1 components=0"),
            1u);

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(temp)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"dl", "video-z", "other", "dl-\xff"}));
}

TEST_F(Shutdown, AJobThatNeverStopsIsLeftAfterTheDeadline) {
  downloads_.stop_on_cancel = false;
  downloads_.jobs = {{"d1", "download", "Video", "Downloading", 10}};
  app::register_shutdown_job_source(state.shutdown, app::ShutdownJobGroup::Downloads, downloads_.source());
  // With no window left to close, the sequence ends in a direct exit, seen below as "exit:0" where
  // the test above has "close:main".
  host.windows.clear();
  const auto start = std::chrono::steady_clock::now();
  // Called directly rather than through the command so that the deadline can be 300 ms and the
  // tick 50 ms.
  app::run_shutdown_sequence(host, state.shutdown, {std::chrono::milliseconds(300), std::chrono::milliseconds(50)});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  auto messages = progress_messages();
  auto counting = std::count(messages.begin(), messages.end(), "cancelling_jobs|Cancelando 1 trabajos…|1");
  // Several counts while it waits (a loaded machine may oversleep a tick),
  // never more than one a tick.
  EXPECT_GE(counting, 2);
  // 300 ms at one count per 50 ms gives about 6; 8 leaves room for a count at either end.
  EXPECT_LE(counting, 8);
  EXPECT_EQ(messages.back(), "ready|null");
  EXPECT_EQ(host.window_calls(), std::vector<std::string>{"exit:0"});
}

TEST_F(Shutdown, CancelClearsTheApprovalAndAsksAgain) {
  state.tool_jobs->register_tool_job("merge-pdf");
  // With approval in place the registered job would no longer hold up the exit. The last check can
  // therefore only pass if cancelling withdrew the approval and left the job active.
  state.shutdown.approve();
  auto r = run("cancel_app_shutdown");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  auto events = host.events_named(app::kShutdownCancelledEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].payload.is_null());
  EXPECT_FALSE(state.shutdown.approved());
  EXPECT_TRUE(app::evaluate_shutdown(state.shutdown).confirmation_required);
}

}  // namespace
}  // namespace lumanto
