// Commands that wait on the network never hold the threads file work needs:
// web tool runs against a site that accepts and never answers leave the
// page count and the video probe as quick as ever.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

#include "support/dispatch_fixture.h"
#include "support/pdf_builder.h"
#include "support/tool_job_run.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// A loopback port whose connections the kernel completes and nobody reads.
class SilentSite {
 public:
  SilentSite() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      ADD_FAILURE() << "no loopback port";
    port_ = ntohs(addr.sin_port);
  }
  ~SilentSite() { close(); }
  // The waiting connections are reset: every fetch ends at once.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(PoolWaits, SilentSitesLeaveFileWorkFree) {
  SilentSite site;
  setenv("LUMANTO_WEB_TEST_LOOPBACK_PORTS", std::to_string(site.port()).c_str(), 1);
  testkit::DispatchFixture f;
  testkit::TempDir dir;
  fs::path pdf = dir.path() / "dos.pdf";
  testpdf::write_file(pdf, testpdf::simple_pdf(2));
  fs::path clip = dir.path() / "clip.mp4";
  ASSERT_TRUE(testkit::make_picture_clip(clip, 2));

  std::string page = "http://127.0.0.1:" + std::to_string(site.port()) + "/";
  std::vector<std::future<bool>> runs;
  for (int i = 0; i < 34; ++i) {
    auto done = std::make_shared<std::promise<bool>>();
    runs.push_back(done->get_future());
    const char* slug = i % 2 == 0 ? "seo-analyzer" : "extract-meta-tags";
    ASSERT_TRUE(f.dispatcher.dispatch("run_web_tool", Json({{"request", {{"slug", slug}, {"url", page}}}}),
                                      [done](bool, Json) { done->set_value(true); }));
  }
  struct Case {
    const char* command;
    fs::path path;
    Json answer;
  };
  const Case cases[] = {{"pdf_page_count", pdf, 2}, {"probe_video_duration", clip, 2.0}};
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto r = f.run(c.command, Json({{"path", c.path.string()}}), 15000);
    ASSERT_TRUE(r.ok) << c.command << ": " << r.error();
    EXPECT_NEAR(r.value.get<double>(), c.answer.get<double>(), 0.05) << c.command;
    EXPECT_LT(seconds_since(start), 10.0) << c.command;
  }
  // All the while the runs were waiting on the site.
  for (auto& run : runs) EXPECT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  site.close();
  for (auto& run : runs) EXPECT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  unsetenv("LUMANTO_WEB_TEST_LOOPBACK_PORTS");
}
