#pragma once
// Tool jobs run through the dispatcher: the job's events until its final one,
// and outside programs run by the tests themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "core/tool_jobs.h"
#include "support/dispatch_fixture.h"

namespace lumanto::testkit {

// The events of job `id` so far.
inline std::vector<Json> job_events(const RecordingHost& host, const std::string& id) {
  std::vector<Json> mine;
  for (const auto& e : host.events_named(core::kJobProgressEvent))
    if (e.payload["job_id"] == id) mine.push_back(e.payload);
  return mine;
}

// Waits for the job's final event and answers every event of it.
inline std::vector<Json> wait_job_end(const RecordingHost& host, const std::string& id, int seconds = 120) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    auto mine = job_events(host, id);
    if (!mine.empty() && mine.back()["status"] != "running") return mine;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "job did not end";
  return job_events(host, id);
}

// Starts a job with the command and answers its last event.
inline Json run_tool_job(DispatchFixture& f, const std::string& command, Json request) {
  auto r = f.run(command, Json({{"request", std::move(request)}}));
  EXPECT_TRUE(r.ok) << r.error();
  if (!r.ok) return Json();
  auto events = wait_job_end(f.host, r.value["job_id"]);
  return events.empty() ? Json() : events.back();
}

// Runs a program of the machine and answers its standard output.
inline std::string run_program(const std::filesystem::path& program, std::vector<std::string> args,
                               bool* ok = nullptr) {
  core::ProcessOptions run;
  run.program = program;
  run.args = std::move(args);
  run.timeout = std::chrono::seconds(120);
  auto r = core::run_process(run);
  if (ok != nullptr) *ok = r && r->success();
  return r ? r->stdout_text : std::string();
}

// A clip of pictures only, ten a second, made with the machine's FFmpeg: its
// length is `seconds` exactly.
inline bool make_picture_clip(const std::filesystem::path& clip, int seconds) {
  bool ok = false;
  run_program("/usr/bin/ffmpeg",
              {"-v", "error", "-y", "-f", "lavfi", "-i",
               "testsrc=duration=" + std::to_string(seconds) + ":size=64x48:rate=10", "-c:v", "libx264", "-preset",
               "ultrafast", "-g", "5", clip.string()},
              &ok);
  return ok;
}

}  // namespace lumanto::testkit
