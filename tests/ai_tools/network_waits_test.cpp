// AI runs that wait on a service that never answers hold none of the threads
// file work needs: PDF commands answer at once while forty runs wait.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "core/groq_keys.h"
#include "support/dispatch_fixture.h"
#include "support/pdf_builder.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Accepts every connection and never says a word, until stopped.
class SilentService {
 public:
  SilentService() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 128);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        accepted_.push_back(fd);
      }
    });
  }
  ~SilentService() { stop(); }
  void stop() {
    if (stopping_.exchange(true)) return;
    thread_.join();
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (int fd : accepted_) ::close(fd);
  }
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return accepted_.size();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> accepted_;
};

TEST(NetworkWaits, FileWorkAnswersWhileFortyAiRunsWaitOnASilentService) {
  SilentService service;
  testkit::DispatchFixture f;
  f.home.set_env("LUMANTO_AI_BASE", service.base_url());
  ASSERT_TRUE(core::store_groq_key("gsk_silentservice0123456789"));

  testkit::TempDir dir;
  const fs::path one = dir.path() / "one.pdf", two = dir.path() / "two.pdf", out = dir.path() / "out.pdf";
  testpdf::write_file(one, testpdf::simple_pdf(1));
  testpdf::write_file(two, testpdf::simple_pdf(2));

  // Forty runs wait on the service: AI tools, and PDF summaries and
  // translations, which ask the same service and wait in the same line.
  constexpr int kAiRuns = 32;
  std::atomic<int> replies{0};
  Json run = {{"request", {{"slug", "text-summarizer"}, {"options", {{"text", "hola"}}}}}};
  for (int i = 0; i < kAiRuns; ++i)
    ASSERT_TRUE(f.dispatcher.dispatch("run_ai_tool", run, [&](bool, Json) { ++replies; }));
  std::vector<std::string> pdf_runs;
  for (const char* slug : {"summarize-pdf", "translate-pdf"}) {
    for (int i = 0; i < 4; ++i) {
      const fs::path output = dir.path() / (std::string(slug) + std::to_string(i) + ".pdf");
      auto r = f.run("run_pdf_tool",
                     {{"request", {{"slug", slug}, {"input_paths", {one.string()}}, {"output_path", output.string()},
                                   {"options", Json::object()}}}});
      ASSERT_TRUE(r.ok) << r.error();
      pdf_runs.push_back(r.value["job_id"]);
    }
  }
  auto pdf_runs_ended = [&] {
    for (const auto& id : pdf_runs)
      if (auto job = f.state.tool_jobs->get(id); !job || job->finished_at == 0) return false;
    return true;
  };
  // A few runs at once reach the service; the rest wait their turn. Once
  // every run is in the line (none can end: the service never answers), the
  // ones that wait have had their chance to connect.
  const std::size_t all_runs = kAiRuns + pdf_runs.size();
  for (int i = 0; i < 1000 && (service.connections() < 4 || f.state.ai_lane->pending() < all_runs); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.state.ai_lane->pending(), all_runs);
  EXPECT_EQ(service.connections(), 4u);
  // Whatever fails below, no run may outlive the fixture.
  struct EndRuns {
    SilentService& service;
    std::atomic<int>& replies;
    std::function<bool()> pdf_runs_ended;
    ~EndRuns() {
      service.stop();
      for (int i = 0; i < 3000 && (replies < kAiRuns || !pdf_runs_ended()); ++i) std::this_thread::sleep_for(10ms);
    }
  } end_runs{service, replies, pdf_runs_ended};
  struct Case {
    const char* command;
    Json args;
    std::chrono::milliseconds within;
  };
  const Case cases[] = {
      {"pdf_page_count", {{"path", one.string()}}, 1s},
      {"pdf_page_thumbnails", {{"path", one.string()}}, 15s},
      {"merge_pdf_files", {{"inputPaths", {one.string(), two.string()}}, {"outputPath", out.string()}}, 5s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto started = Clock::now();
    auto r = f.run(c.command, c.args, 20000);
    EXPECT_TRUE(r.ok) << r.error();
    if (r.ok && r.value.contains("job_id")) {
      // The job runs on the file-work pool: its end comes at once too.
      const std::string id = r.value["job_id"];
      auto done = [&] { auto job = f.state.tool_jobs->get(id); return job && job->finished_at != 0; };
      for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
      EXPECT_EQ(f.state.tool_jobs->get(id)->status, core::ToolJobStatus::Completed);
      EXPECT_TRUE(fs::exists(out));
    }
    EXPECT_LT(Clock::now() - started, c.within);
  }
  EXPECT_EQ(replies, 0);
  EXPECT_FALSE(pdf_runs_ended());

  // The waiting runs end once the service goes away: none is left behind.
  service.stop();
  for (int i = 0; i < 3000 && (replies < kAiRuns || !pdf_runs_ended()); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(replies, kAiRuns);
  EXPECT_TRUE(pdf_runs_ended());
}

}  // namespace
}  // namespace lumanto
