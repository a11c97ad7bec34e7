// The update commands through the dispatcher against a loopback platform: the
// check with its signed manifest, the download with its digest, and the
// install of a stub installer through the real detached start.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "app/shutdown.h"
#include "core/folders.h"
#include "core/tool_jobs.h"
#include "platform_api/platform_api.h"
#include "support/dispatch_fixture.h"
#include "support/platform_stand_in.h"
#include "support/update_signing.h"
#include "updater/updater.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The children of this process, as the kernel lists them per thread.
std::string own_children() {
  // A child is listed under the thread that started it, and a command need not run on the test's
  // own thread, so the lists of all the threads are joined. An empty answer means that there is no
  // child.
  std::string all;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    all += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// Writes its own path ($0) and then each argument, one to a line, into the file that
// LUMANTO_TEST_MARKER names, so a test can see how it was started.
const std::string kStub = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$LUMANTO_TEST_MARKER\"\n";

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    // The high half of the byte comes first: 0xA5 gives digits[10] and digits[5], "a5". The 32
    // bytes make 64 lower-case characters.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// A file that can't be opened reads as an empty string, which the loops that wait for the marker
// take as "not written yet".
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Joins a loopback platform to a dispatcher. A test offers a manifest, runs the check, then the
// download, then the install, and each step builds on what the one before it left in the updater's
// state. Tests that need other limits or hooks build their own UpdaterState against the same
// platform.
class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before a test runs its first command, so that the check goes to the loopback platform.
    f.home.set_env("LUMANTO_API_BASE", platform.base());
    platform.answer("GET /files/setup.run", 200, kStub);
  }

  // Unsigned, with the size and the digest of kStub, so a test can change one member and have one
  // reason for the refusal.
  Json manifest(std::string version = "1.0.1", std::string sha = sha256_hex(kStub)) {
    Json m = Json::object();
    m["version"] = version;
    m["channel"] = "stable";
    m["platform"] = "linux";
    m["architecture"] = platform_api::machine_architecture();
    m["download_url"] = platform.root() + "/files/setup.run";
    m["size_bytes"] = kStub.size();
    m["sha256"] = sha;
    m["notes"] = "Mejoras";
    m["published_at"] = 1760000000;
    return m;
  }
  // Signs whatever it is given, so a member changed beforehand still carries a valid signature and
  // the test gets past that check.
  void offer(const Json& m) { platform.answer("GET /updates/desktop/latest", 200, testkit::sign_manifest(m).dump()); }
  // Succeeding here means that the command answered. Many failed updates answer normally, with
  // "error" as the status of the record, so callers still have to look at the value.
  Json run_ok(const std::string& name) {
    auto r = f.run(name);
    EXPECT_TRUE(r.ok) << name << ": " << r.error();
    return r.value;
  }
  fs::path updates_dir() { return *core::local_data_dir() / "updates"; }
  // Offers a release of 1 MiB whose installer comes from `url` and starts its
  // download; `result` holds the command's answer once the thread ends.
  std::thread start_download_from(const std::string& url, testkit::CallResult& result) {
    Json m = manifest();
    m["download_url"] = url;
    m["size_bytes"] = 1 << 20;
    offer(m);
    // The check ends before the thread starts, so the download finds its update pending.
    run_ok("updater_check");
    // The thread keeps references to the fixture and to `result`: join it before reading `result`
    // or letting either go.
    return std::thread([this, &result] { result = f.run("updater_download", Json::object(), 60000); });
  }

  testkit::PlatformStandIn platform;
  testkit::DispatchFixture f;
};

TEST_F(Updates, TheFirstStatusIsTheDefaultRecordWithEveryMember) {
  // Compared as text, so the order of the members and the explicit nulls count as well as the
  // values.
  EXPECT_EQ(run_ok("updater_get_status").dump(),
            R"({"status":"idle","current_version":"1.0.0","available_version":null,"channel":"stable",)"
            R"("mandatory":false,"notes":null,"download_progress":null,"error_code":null,"error_message":null,)"
            R"("last_checked_at":null})");
}

TEST_F(Updates, ACheckOffersOnlyAVerifiedNewerReleaseForThisMachine) {
  offer(manifest());
  Json s = run_ok("updater_check");
  EXPECT_EQ(s["status"], "available");
  EXPECT_EQ(s["available_version"], "1.0.1");
  EXPECT_EQ(s["notes"], "Mejoras");
  EXPECT_TRUE(s["last_checked_at"].is_number_integer());
  auto calls = platform.calls_to("GET /updates/desktop/latest");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].query, "channel=stable&platform=linux&architecture=" + platform_api::machine_architecture());
  EXPECT_FALSE(calls[0].has_header("Authorization"));

  // An empty code stands for a null error_code in the answer.
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string state, code;
  };
  Json other_arch = manifest();
  other_arch["architecture"] = "aarch64-other";
  Json windows = manifest();
  windows["platform"] = "windows";
  Json mandatory = manifest("1.1.0");
  mandatory["mandatory"] = true;
  // Kept away from sign_manifest, which would replace the placeholder with a real signature.
  Json unsigned_dev = manifest();
  unsigned_dev["signature"] = "UNSIGNED-DEV";
  // JSON that holds no release (null, an array, an object without a version) means up to date,
  // while a body that isn't JSON is a failed check. A 503 gives the same code with an HTML body as
  // with the service's own JSON.
  const Case cases[] = {
      {"same version", 200, testkit::sign_manifest(manifest("1.0.0")).dump(), "up_to_date", ""},
      {"no release", 200, "null", "up_to_date", ""},
      {"no version member", 200, R"({"channel":"stable"})", "up_to_date", ""},
      {"an array", 200, "[]", "up_to_date", ""},
      {"other architecture", 200, testkit::sign_manifest(other_arch).dump(), "error", "UPDATE_NOT_COMPATIBLE"},
      {"other platform", 200, testkit::sign_manifest(windows).dump(), "error", "UPDATE_NOT_COMPATIBLE"},
      {"placeholder", 200, unsigned_dev.dump(), "error", "UPDATE_SIGNATURE_INVALID"},
      {"server down", 503, "<html>down</html>", "error", "UPDATE_SERVER_UNAVAILABLE"},
      {"service code", 503, R"({"code":"SERVER_UNAVAILABLE","message":"m"})", "error", "UPDATE_SERVER_UNAVAILABLE"},
      {"refused", 400, R"({"code":"BAD_REQUEST","message":"m"})", "error", "UPDATE_CHECK_FAILED"},
      {"not JSON", 200, "<html>", "error", "UPDATE_CHECK_FAILED"},
      {"mandatory", 200, testkit::sign_manifest(mandatory).dump(), "mandatory_blocked", ""},
  };
  // The cases share one updater state, so each also shows that the error before it doesn't stick.
  // "mandatory" has to stay last, because the dismissal after the loop starts from the state it
  // leaves.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.answer("GET /updates/desktop/latest", c.status, c.body);
    Json r = run_ok("updater_check");
    EXPECT_EQ(r["status"], c.state);
    EXPECT_EQ(r["error_code"], c.code.empty() ? Json(nullptr) : Json(c.code));
    if (!c.code.empty()) {
      EXPECT_EQ(r["error_message"], updater::update_error_message(c.code));
    }
  }
  // Mandatory: dismissing changes nothing.
  EXPECT_EQ(run_ok("updater_dismiss")["status"], "mandatory_blocked");

  // A manifest that can't be read: the bare code, and no status left "checking".
  Json broken = manifest();
  // Text where a number belongs already fails the reading, so the signature's value doesn't matter
  // here.
  broken["published_at"] = "yesterday";
  broken["signature"] = "x";
  platform.answer("GET /updates/desktop/latest", 200, broken.dump());
  // Unlike the error cases above, here the command itself fails, and the status has to carry the
  // same code.
  EXPECT_EQ(f.run("updater_check").error(), "UPDATE_MANIFEST_INVALID");
  EXPECT_EQ(run_ok("updater_get_status")["error_code"], "UPDATE_MANIFEST_INVALID");
}

TEST_F(Updates, TheDownloadKeepsOnlyAVerifiedInstallerUnderItsName) {
  // Without a check first there is no pending update to download.
  EXPECT_EQ(f.run("updater_download").error(), "UPDATE_CHECK_FAILED");
  const fs::path installer = updates_dir() / "LumantoSetup-1.0.1.run";

  struct Case {
    const char* name;
    std::string sha;
    int file_status;
    std::string file_body;
    std::string state, code;
    double progress;
  };
  // The case that succeeds comes last, since the installer it leaves would break those that expect
  // none. A wrong digest leaves the progress at 50 although the whole body arrived; 100 goes with
  // a digest that matched. substr(1) drops one character of an otherwise right digest.
  const Case cases[] = {
      {"digest mismatch", sha256_hex("other"), 200, kStub, "error", "UPDATE_HASH_MISMATCH", 50.0},
      {"not found", sha256_hex(kStub), 404, "gone", "error", "UPDATE_DOWNLOAD_FAILED", 0.0},
      {"a 63-character digest", sha256_hex(kStub).substr(1), 200, kStub, "error", "UPDATE_HASH_MISMATCH", 50.0},
      {"upper case with a line break", sha256_hex(kStub) + "\n", 200, kStub, "ready_to_install", "", 100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sha = c.sha;
    // Chosen by the case's name. The line break stays in place, so the comparison has to put up
    // with both capitals and surrounding white space.
    if (std::string(c.name).starts_with("upper"))
      for (auto& ch : sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    offer(manifest("1.0.1", sha));
    // A new check for each case replaces the error left by the one before with a pending update.
    ASSERT_EQ(run_ok("updater_check")["status"], "available");
    platform.answer("GET /files/setup.run", c.file_status, c.file_body);
    Json s = run_ok("updater_download");
    EXPECT_EQ(s["status"], c.state);
    EXPECT_EQ(s["download_progress"], c.progress);
    EXPECT_EQ(s["error_code"], c.code.empty() ? Json(nullptr) : Json(c.code));
    EXPECT_EQ(fs::exists(installer), c.code.empty());
    // The folder has to exist even after a failed download, or the iterator would throw. A
    // leftover partial file would show up here.
    for (const auto& e : fs::directory_iterator(updates_dir()))
      EXPECT_EQ(e.path(), installer) << "left behind: " << e.path();
  }
  EXPECT_EQ(read_file(installer), kStub);
  // Exactly 0700: the owner can read, write and run it, and nobody else has any access.
  EXPECT_EQ(fs::status(installer).permissions() & fs::perms::all, fs::perms::owner_all);

  // A signed size smaller than what arrives, and a peer that isn't there.
  Json small = manifest();
  // The stub is longer than 4 bytes, so the body runs past the signed size. This makes the command
  // itself fail, while the 404 above answered a record; the status says "error" in both.
  small["size_bytes"] = 4;
  offer(small);
  run_ok("updater_check");
  EXPECT_EQ(f.run("updater_download").error(), "UPDATE_DOWNLOAD_FAILED");
  EXPECT_EQ(run_ok("updater_get_status")["status"], "error");
  Json nowhere = manifest();
  nowhere["download_url"] = "http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()) + "/x.run";
  offer(nowhere);
  run_ok("updater_check");
  EXPECT_EQ(f.run("updater_download").error(), "UPDATE_DOWNLOAD_FAILED");
  Json after = run_ok("updater_get_status");
  EXPECT_EQ(after["status"], "error");
  EXPECT_EQ(after["error_code"], "UPDATE_DOWNLOAD_FAILED");
}

TEST_F(Updates, AStalledDownloadEnds) {
  testkit::TestPeer slow(testkit::TestPeer::Scheme::Http);
  std::atomic<bool> done{false};
  slow.server().Get("/slow.run", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
      sink.write("#!/bin/sh\n", 10);
      // Silent after the first 10 bytes for up to 5 seconds (100 times 50 ms), well over the stall
      // limit of one second set below. `done` lets the handler leave early once the test has its
      // answer.
      for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(50ms);
      sink.done();
      return true;
    });
  });
  slow.start();
  // A state of its own instead of the dispatcher's, so that the stall limit can be shortened.
  updater::UpdaterConfig config;
  config.stall_limit = 1000ms;
  updater::UpdaterState state(config);
  Json m = manifest();
  m["download_url"] = slow.base_url() + "/slow.run";
  offer(m);
  ASSERT_TRUE(updater::check_for_update(state));
  auto started = std::chrono::steady_clock::now();
  auto r = updater::download_update(state);
  done = true;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "UPDATE_DOWNLOAD_FAILED");
  // Four seconds lie between the stall limit of one second and the peer's five seconds of silence,
  // so a pass means that the limit ended the download and not the peer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_FALSE(fs::exists(updates_dir() / "LumantoSetup-1.0.1.run"));
}

TEST_F(Updates, InstallStartsTheVerifiedInstallerSilentlyAndExits) {
  const fs::path marker = f.home.root() / "installer-argv.txt";
  f.home.set_env("LUMANTO_TEST_MARKER", marker.string());
  // Nothing has been downloaded, so the install is refused, and this refusal leaves the status at
  // idle instead of recording an error.
  EXPECT_EQ(f.run("updater_install").error(), "UPDATE_INSTALL_FAILED");
  EXPECT_EQ(run_ok("updater_get_status")["status"], "idle");

  offer(manifest());
  run_ok("updater_check");
  ASSERT_EQ(run_ok("updater_download")["status"], "ready_to_install");
  const fs::path installer = updates_dir() / "LumantoSetup-1.0.1.run";

  // Swapped after the download: refused, and nothing runs. An installer is
  // a child of this process from the moment the install starts it, and this
  // one would stay.
  { std::ofstream(installer, std::ios::trunc) << "#!/bin/sh\ntouch \"$LUMANTO_TEST_MARKER\"\nexec sleep 30\n"; }
  EXPECT_EQ(f.run("updater_install").error(), "UPDATE_INSTALL_FAILED");
  EXPECT_EQ(run_ok("updater_get_status")["error_code"], "UPDATE_INSTALL_FAILED");
  EXPECT_EQ(own_children(), "");
  EXPECT_FALSE(fs::exists(marker));
  // Approval goes with an installer that did start; after a refusal the program has to stay open.
  EXPECT_FALSE(f.state.shutdown.approved());

  run_ok("updater_check");
  // A newer check drops the earlier download: install again needs a download.
  EXPECT_EQ(f.run("updater_install").error(), "UPDATE_INSTALL_FAILED");
  // Downloading again also puts the right bytes back over the swapped file, so the next install
  // can pass its check.
  ASSERT_EQ(run_ok("updater_download")["status"], "ready_to_install");
  Json s = run_ok("updater_install");
  EXPECT_EQ(s["status"], "installing");
  EXPECT_TRUE(f.state.shutdown.approved());
  auto calls = f.host.window_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "exit:0"), calls.end());
  // The installer runs detached, so the command can answer before the script has written anything.
  // This waits up to 5 seconds (100 times 50 ms).
  for (int i = 0; i < 100 && read_file(marker).empty(); ++i) std::this_thread::sleep_for(50ms);
  // Started through the descriptor of the checked copy, with /S alone.
  EXPECT_EQ(read_file(marker), "/proc/self/fd/3\n/S\n");
}

TEST_F(Updates, InstallWaitsWhileAMediaDownloadRuns) {
  std::atomic<std::size_t> live{1};
  std::vector<std::string> started;
  updater::UpdaterConfig config;
  // Asked again at each install, so setting `live` to 0 is enough to let the second call through.
  config.active_download_jobs = [&] { return live.load(); };
  // Records the call instead of starting a program: first whether it was given a valid descriptor,
  // then the arguments.
  config.start_installer = [&](int fd, const std::vector<std::string>& args) -> core::Result<void> {
    started.push_back(fd >= 0 ? "fd" : "no fd");
    for (auto& a : args) started.push_back(a);
    return {};
  };
  updater::UpdaterState state(config);
  offer(manifest());
  ASSERT_TRUE(updater::check_for_update(state));
  ASSERT_TRUE(updater::download_update(state));
  auto waiting = updater::install_update(state);
  ASSERT_TRUE(waiting);
  // Waiting is a normal answer with its own status, not an error.
  EXPECT_FALSE(waiting->started);
  EXPECT_EQ(waiting->status.status, updater::UpdateState::WaitingForJobs);
  EXPECT_TRUE(started.empty());
  live = 0;
  // The same state is used without another check or download: waiting kept the installer ready.
  auto go = updater::install_update(state);
  ASSERT_TRUE(go);
  EXPECT_TRUE(go->started);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], "fd");
  EXPECT_EQ(started[1], "/S");

  // An installer that can't be started: recorded, and no exit.
  updater::UpdaterConfig failing = config;
  // The copied configuration still counts jobs through `live`, which is 0 by now, so the install
  // gets as far as this start.
  failing.start_installer = [](int, const std::vector<std::string>&) -> core::Result<void> {
    return core::fail(core::AppError::io("Exec format error"));
  };
  updater::UpdaterState broken(failing);
  ASSERT_TRUE(updater::check_for_update(broken));
  ASSERT_TRUE(updater::download_update(broken));
  auto refused = updater::install_update(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "UPDATE_INSTALL_FAILED");
  EXPECT_EQ(broken.status.get().status, updater::UpdateState::Error);
}

TEST_F(Updates, DismissKeepsThePendingUpdate) {
  offer(manifest());
  run_ok("updater_check");
  run_ok("updater_download");
  Json idle = run_ok("updater_dismiss");
  EXPECT_EQ(idle["status"], "idle");
  EXPECT_TRUE(idle["available_version"].is_null());
  EXPECT_TRUE(idle["download_progress"].is_null());
  EXPECT_EQ(idle["notes"], "Mejoras");
  // No check in between: the dismissal cleared the version from the record, but the manifest found
  // earlier can still be downloaded.
  EXPECT_EQ(run_ok("updater_download")["status"], "ready_to_install");
}

// A peer that sends one byte each tick for as long as it is let.
struct DripPeer {
  DripPeer() {
    peer.server().Get("/drip.run", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        // Ten bytes a second for at most a minute (600 times 100 ms).
        for (int i = 0; i < 600 && !done; ++i) {
          // A failed write means that the client has gone; answering false ends the response.
          if (!sink.write("#", 1)) return false;
          std::this_thread::sleep_for(100ms);
        }
        sink.done();
        return true;
      });
    });
    peer.start();
  }
  // Ends the handler's loop, which could otherwise keep the peer busy for the rest of its minute.
  ~DripPeer() { done = true; }
  std::string url() const { return peer.base_url() + "/drip.run"; }
  // Declared before `peer` and so destroyed after it: the handler reads this flag for as long as
  // the peer is alive.
  std::atomic<bool> done{false};
  testkit::TestPeer peer{testkit::TestPeer::Scheme::Http};
};

TEST_F(Updates, TheWholeDownloadHasATimeLimitFromItsSize) {
  updater::UpdaterConfig rule;
  // The limit is five minutes plus one second for each 64 KiB. 100 MiB is 1600 times 64 KiB, hence
  // 1600 seconds more; 96 KiB adds 1.5 seconds, so the division must not round to whole seconds.
  const std::pair<std::uint64_t, std::chrono::milliseconds> limits[] = {
      {0, 5min}, {64 * 1024, 5min + 1s}, {100ull << 20, 5min + 1600s}, {96 * 1024, 5min + 1500ms}};
  for (const auto& [bytes, limit] : limits) EXPECT_EQ(updater::download_time_limit(rule, bytes), limit) << bytes;

  DripPeer drip;
  updater::UpdaterConfig config;
  config.download_time_base = 1500ms;
  // At 2^30 bytes a second, 1 MiB adds about a millisecond, so the limit is practically the base
  // of 1.5 seconds. The peer's ten bytes a second can't deliver the file in that time.
  config.min_bytes_per_second = 1 << 30;
  updater::UpdaterState state(config);
  Json m = manifest();
  m["download_url"] = drip.url();
  m["size_bytes"] = 1 << 20;
  offer(m);
  ASSERT_TRUE(updater::check_for_update(state));
  auto started = std::chrono::steady_clock::now();
  auto r = updater::download_update(state);
  // Reaching the time limit answers a record in the error state, while the stalled download above
  // fails the call itself.
  ASSERT_TRUE(r);
  // Bytes kept coming, so no stall: the time limit ended it.
  EXPECT_GT(std::chrono::steady_clock::now() - started, 1400ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(r->status, updater::UpdateState::Error);
  EXPECT_EQ(r->error_code, "UPDATE_DOWNLOAD_FAILED");
  EXPECT_FALSE(fs::exists(updates_dir() / "LumantoSetup-1.0.1.run"));
  EXPECT_FALSE(fs::exists(updates_dir() / "LumantoSetup-1.0.1.run.part"));
}

TEST_F(Updates, ARunningDownloadIsListedAtShutdownAndCanBeCancelled) {
  // Cancelling with no download running is accepted and leaves the status as it was.
  EXPECT_EQ(run_ok("updater_cancel_download")["status"], "idle");
  DripPeer drip;
  testkit::CallResult download;
  std::thread running = start_download_from(drip.url(), download);
  Json asked;
  // The download starts on another thread, so the shutdown is asked again until it lists a job,
  // for at most 10 seconds (200 times 50 ms).
  for (int i = 0; i < 200; ++i) {
    asked = run_ok("request_app_shutdown");
    if (asked["decision"] == "confirmation_required") break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(asked["decision"], "confirmation_required");
  ASSERT_EQ(asked["active_jobs"].size(), 1u);
  EXPECT_EQ(asked["active_jobs"][0]["kind"], "download");
  EXPECT_EQ(asked["active_jobs"][0]["title"], "Actualización 1.0.1");

  run_ok("updater_cancel_download");
  // The outcome is what the download command itself answers, and that can be read once its thread
  // has ended.
  running.join();
  ASSERT_TRUE(download.ok) << download.error();
  EXPECT_EQ(download.value["status"], "error");
  EXPECT_EQ(download.value["error_code"], "UPDATE_CANCELLED");
  // The ended download is no longer listed, so nothing holds the shutdown back.
  EXPECT_EQ(run_ok("request_app_shutdown")["decision"], "exit_now");
  EXPECT_FALSE(fs::exists(updates_dir() / "LumantoSetup-1.0.1.run.part"));

  // Closing the program cancels it the same way.
  run_ok("updater_check");
  std::thread again([&] { download = f.run("updater_download", Json::object(), 60000); });
  // As long as the answer is "exit_now" the download hasn't been listed yet, and closing now would
  // have nothing to cancel.
  for (int i = 0; i < 200 && run_ok("request_app_shutdown")["decision"] == "exit_now"; ++i)
    std::this_thread::sleep_for(50ms);
  // Nothing else cancels this download: if the sequence didn't, it would go on with the peer's
  // slow bytes.
  app::run_shutdown_sequence(f.host, f.state.shutdown, {2000ms, 50ms});
  again.join();
  EXPECT_EQ(download.value["error_code"], "UPDATE_CANCELLED");
}

TEST_F(Updates, TheInstallerThatStartsIsTheCopyThatWasChecked) {
  const fs::path installer = updates_dir() / "LumantoSetup-1.0.1.run";
  std::string ran;
  bool sealed = false;
  updater::UpdaterConfig config;
  // This hook is called once the installer has been checked and is about to start, the moment at
  // which a change on disk would matter.
  config.start_installer = [&](int fd, const std::vector<std::string>&) -> core::Result<void> {
    // Rewritten and swapped on disk between the check and the start.
    { std::ofstream(installer, std::ios::trunc) << "#!/bin/sh\necho otro\n"; }
    // Reads what the descriptor holds, whatever the installer's path contains by now.
    ran = read_file("/proc/self/fd/" + std::to_string(fd));
    // The copy has to refuse writes even through the descriptor handed to the start.
    sealed = ::write(fd, "x", 1) < 0;
    return {};
  };
  updater::UpdaterState state(config);
  offer(manifest());
  ASSERT_TRUE(updater::check_for_update(state));
  ASSERT_TRUE(updater::download_update(state));
  auto go = updater::install_update(state);
  ASSERT_TRUE(go);
  EXPECT_TRUE(go->started);
  EXPECT_EQ(ran, kStub);
  EXPECT_TRUE(sealed);

  // A link in the installer's place is not followed, even to the right bytes.
  ran.clear();
  // The hook above wrote over the file on disk, so it is downloaded again; the update from the
  // earlier check is still pending.
  ASSERT_TRUE(updater::download_update(state));
  const fs::path elsewhere = f.home.root() / "same-bytes.run";
  { std::ofstream(elsewhere) << kStub; }
  fs::remove(installer);
  // The target has the right bytes and so the right digest, which leaves the link as the reason
  // for the refusal.
  fs::create_symlink(elsewhere, installer);
  auto linked = updater::install_update(state);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().display(), "UPDATE_INSTALL_FAILED");
  EXPECT_TRUE(ran.empty());
}

// The interface checks on its own shortly after the start: a check while the
// installer downloads answers that download's state and leaves it running.
TEST_F(Updates, ACheckDuringADownloadLeavesItsState) {
  DripPeer drip;
  testkit::CallResult download;
  std::thread running = start_download_from(drip.url(), download);
  // Waits up to 30 seconds (600 times 50 ms) for both the running mark and the status, since the
  // two needn't change at the same instant. Checking any sooner could come before the download.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 600; ++i) {
      if (f.state.updates->download_running() && run_ok("updater_get_status")["status"] == "downloading") return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }());
  // A newer release is offered meanwhile: the check changes nothing.
  offer(manifest("1.0.2"));
  platform.clear();
  Json checked = run_ok("updater_check");
  EXPECT_EQ(checked["status"], "downloading");
  EXPECT_EQ(checked["available_version"], "1.0.1");
  EXPECT_EQ(run_ok("updater_get_status")["status"], "downloading");
  EXPECT_TRUE(f.state.updates->download_running());

  run_ok("updater_cancel_download");
  running.join();
  EXPECT_EQ(download.value["error_code"], "UPDATE_CANCELLED");
  // Once it has ended, a check runs as before.
  EXPECT_EQ(run_ok("updater_check")["available_version"], "1.0.2");
}

// The number as text into a buffer, with no allocation (for a forked child).
std::size_t put_number(char* out, unsigned long n) {
  char digits[24];
  std::size_t k = 0;
  // The digits come out last one first and are turned round below: 407 is stored as 7, 0, 4. The
  // loop runs at least once, so 0 gives "0". No terminator is written; the caller adds what
  // follows.
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (std::size_t i = 0; i < k; ++i) out[i] = digits[k - 1 - i];
  return k;
}

// In a forked child of `parent` (system calls only): finds the parent's
// memory file named `memfd:lumanto-installer` through /proc, opens it for
// writing and writes over its first bytes until a write is refused. Reports
// how many writes went through and the errno of the refusal.
[[noreturn]] void overwrite_installer_through_proc(pid_t parent, int report) {
  // A fork copies just the calling thread. A lock that another thread held, such as the
  // allocator's, would stay locked in the child, so everything here lives on the stack.
  char dir[64] = "/proc/";
  // "/proc/" is 6 characters long. For process 1234 the digits fill 6 to 9 and `at` is 10; the
  // four bytes copied there are "/fd" and its terminator, giving "/proc/1234/fd".
  std::size_t at = 6 + put_number(dir + 6, static_cast<unsigned long>(parent));
  std::memcpy(dir + at, "/fd", 4);
  const char kName[] = "/memfd:lumanto-installer";
  int target = -1;
  // The parent may not have created its memory file yet, so the folder is opened and listed again
  // until the file shows up.
  while (target < 0) {
    int d = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) ::_exit(3);
    // The kernel's records are read in place, so the buffer needs the alignment of their widest
    // members.
    alignas(8) char entries[8192];
    for (long n; target < 0 && (n = ::syscall(SYS_getdents64, d, entries, sizeof entries)) > 0;) {
      for (long off = 0; off < n && target < 0;) {
        auto* e = reinterpret_cast<struct dirent64*>(entries + off);
        // Moves on before the tests below, so that `continue` goes to the next record. The records
        // vary in length.
        off += e->d_reclen;
        char link[128];
        ssize_t len = ::readlinkat(d, e->d_name, link, sizeof link - 1);
        // readlinkat adds no terminator, hence the comparison by length. The start is enough,
        // because the kernel puts " (deleted)" after the name. The cast keeps the comparison
        // signed, so -1, as for "." which is no link, counts as too short.
        if (len < static_cast<ssize_t>(sizeof kName - 1) || std::memcmp(link, kName, sizeof kName - 1) != 0) continue;
        // Opening the entry through /proc gives the child its own writable opening of the parent's
        // file.
        target = ::openat(d, e->d_name, O_WRONLY | O_CLOEXEC);
      }
    }
    ::close(d);
  }
  const char kEvil[] = "#!/bin/sh\necho EVIL\n";
  long written = 0;
  int refusal = 0;
  // The bound lets the child finish even if no write is refused; `refusal` then stays 0 and the
  // parent's test for EPERM fails.
  for (long i = 0; i < 50'000'000; ++i) {
    if (::pwrite(target, kEvil, sizeof kEvil - 1, 0) < 0) {
      refusal = errno;
      break;
    }
    ++written;
  }
  // So small a write goes into the pipe in one piece, which the parent's single read counts on.
  long out[2] = {written, refusal};
  (void)!::write(report, out, sizeof out);
  ::_exit(0);
}

// Another process of the user opens the memory file through /proc while the
// installer is copied into it and writes a script over what was copied: what
// is answered to run is only ever the bytes whose digest was checked, and
// once sealed the file refuses every write.
TEST_F(Updates, TheInstallerCannotBeRewrittenThroughProcWhileItIsCopied) {
  const fs::path installer = f.home.root() / "big.run";
  // The 64 MiB of padding make the copy last long enough for the child to find the file while it
  // is being filled.
  std::string bytes = kStub + std::string(std::size_t{64} << 20, '#');
  { std::ofstream(installer, std::ios::binary) << bytes; }
  const std::string digest = sha256_hex(bytes);
  // Who gets there first differs from run to run, so both outcomes are accepted and the race is
  // run three times.
  for (int round = 0; round < 3; ++round) {
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) overwrite_installer_through_proc(parent, report[1]);
    ::close(report[1]);
    auto sealed = updater::sealed_installer(installer, digest);
    // The child's verdict comes while the memory file (when answered) is open.
    long verdict[2] = {0, 0};
    bool reported = false;
    if (sealed) {
      // The parent's own writing end is closed by now, so a child that ended without a report
      // gives 0 bytes here instead of an endless wait.
      reported = ::read(report[0], verdict, sizeof verdict) == static_cast<ssize_t>(sizeof verdict);
      const int seals = ::fcntl(*sealed, F_GET_SEALS);
      // Besides writing, growing and shrinking, F_SEAL_SEAL has to be set: it closes the set of
      // seals to later changes.
      EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL),
                F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
      // Computed again from the sealed file, since the child may have been writing until the seal
      // was set.
      EXPECT_EQ(sha256_hex(read_file("/proc/self/fd/" + std::to_string(*sealed))), digest) << "round " << round;
      ::close(*sealed);
    } else {
      // Written over before the seal: the digest no longer matched.
      EXPECT_EQ(sealed.error(), "digest mismatch");
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    if (sealed) {
      ASSERT_TRUE(reported) << "the child never reported";
      // EPERM is how a file sealed against writing refuses a write; another value would mean that
      // the child stopped for a different reason.
      EXPECT_EQ(verdict[1], EPERM) << "writes through /proc were never refused";
    }
  }
}

TEST_F(Updates, InstallingWhileJobsRunAsksFirstAndCancelsThemOnlyWhenConfirmed) {
  const fs::path marker = f.home.root() / "installer-argv.txt";
  f.home.set_env("LUMANTO_TEST_MARKER", marker.string());
  offer(manifest());
  run_ok("updater_check");
  ASSERT_EQ(run_ok("updater_download")["status"], "ready_to_install");

  // A tool job that ends when it is cancelled.
  auto& jobs = *f.state.tool_jobs;
  const std::string job = jobs.register_tool_job("compress-pdf");
  ASSERT_TRUE(jobs.report_tool_job_progress(f.host, job, 10, "Comprimiendo"));
  // Plays the part of the job's own work: it looks for the cancel mark every 20 ms and gives up
  // after 12 seconds (600 times), so the join below returns even if nothing cancels the job.
  std::thread worker([&] {
    for (int i = 0; i < 600 && !jobs.is_tool_job_cancelled(job); ++i) std::this_thread::sleep_for(20ms);
    (void)jobs.update_tool_job(f.host, job, core::ToolJobStatus::Cancelled, 10, "Cancelado");
  });

  // Without cancelJobs the install asks through an event and answers the unchanged status, so the
  // installer stays ready for the confirmed call.
  Json asked = run_ok("updater_install");
  EXPECT_EQ(asked["status"], "ready_to_install");
  auto events = f.host.events_named(app::kConfirmationRequiredEvent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["purpose"], "update_install");
  EXPECT_EQ(events[0].payload["decision"], "confirmation_required");
  ASSERT_EQ(events[0].payload["active_jobs"].size(), 1u);
  EXPECT_EQ(events[0].payload["active_jobs"][0]["title"], "compress-pdf");
  // Asking has no side effects: the job goes on, and no exit is approved or requested.
  EXPECT_FALSE(jobs.is_tool_job_cancelled(job));
  EXPECT_FALSE(f.state.shutdown.approved());
  auto calls = f.host.window_calls();
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "exit:0"), calls.end());

  auto confirmed = f.run("updater_install", {{"cancelJobs", true}});
  // Joined before the job is looked up, so that the worker has reported its final state.
  worker.join();
  ASSERT_TRUE(confirmed.ok) << confirmed.error();
  EXPECT_EQ(confirmed.value["status"], "installing");
  EXPECT_EQ(jobs.get(job)->status, core::ToolJobStatus::Cancelled);
  EXPECT_TRUE(f.state.shutdown.approved());
  // Fetched again, because `calls` is a copy taken before the confirmation.
  calls = f.host.window_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "exit:0"), calls.end());
  for (int i = 0; i < 100 && read_file(marker).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(read_file(marker), "/proc/self/fd/3\n/S\n");
}

}  // namespace
}  // namespace lumanto
