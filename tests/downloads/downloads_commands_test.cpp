// The download commands through the dispatcher: the real yt-dlp and FFmpeg
// against a loopback media server, and a scripted stand-in for yt-dlp where
// a site, a cookie choice or a failure has to be played.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "components/components.h"
#include "core/atomic_file.h"
#include "core/database.h"
#include "core/folders.h"
#include "core/settings.h"
#include "downloads/downloads.h"
#include "support/dispatch_fixture.h"
#include "support/tool_job_run.h"
#include "support/test_peer.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;
using testkit::TestPeer;
using namespace std::chrono_literals;

// One media server for the whole binary: a 3 s clip made with lavfi, a page
// with two <video> tags, a slow file, a cut one and a 404.
class MediaServer {
 public:
  // The routes are registered first and the peer starts last. If the clip can't be made, the
  // constructor returns early with `clip_` empty and the peer not started, which is why tests that
  // use the server assert ready() before they ask for an address.
  MediaServer() : peer_(TestPeer::Scheme::Http) {
    fs::path clip = dir_.path() / "clip.mp4";
    // Thirty frames of 160x120 and a sine tone, so the file has both a video and an audio stream
    // and the MP3 test has something to extract. The single quotes keep the path one shell
    // argument.
    std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=3:size=160x120:rate=10 -f lavfi -i "
                      "sine=duration=3 -c:v libx264 -c:a aac -shortest -movflags +faststart '" +
                      clip.string() + "'";
    if (std::system(cmd.c_str()) != 0) return;
    clip_ = core::read_whole_file(clip).value_or("");
    auto& s = peer_.server();
    // Any name under /media/ gets the same bytes. The name still matters: yt-dlp takes the title
    // from it, so a test chooses the title and the final file name through the address.
    s.Get(R"(/media/(.+)\.mp4)", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(clip_, "video/mp4");
    });
    s.Get("/playlist", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><title>Lista de prueba</title></head><body>"
          "<video src=\"/media/uno.mp4\"></video><video src=\"/media/dos.mp4\"></video></body></html>",
          "text/html");
    });
    // Held until the test's hook lets it go (a hook that returns at once
    // serves at once).
    s.Get(R"(/held/(.+)\.mp4)", [this](const httplib::Request&, httplib::Response& res) {
      // The hook is copied under the lock and called after the lock is released. A hook may block
      // for up to a minute, and holding the mutex that long would also block set_hold and each
      // other request to the held routes.
      std::function<void()> hold;
      {
        std::lock_guard guard(hold_mutex_);
        hold = hold_;
      }
      if (hold) hold();
      res.set_content(clip_, "video/mp4");
    });
    // Held the same way, then cut halfway through the body.
    s.Get(R"(/heldcut/(.+)\.mp4)", [this](const httplib::Request&, httplib::Response& res) {
      std::function<void()> hold;
      {
        std::lock_guard guard(hold_mutex_);
        hold = hold_;
      }
      if (hold) hold();
      res.set_content_provider(clip_.size(), "video/mp4", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // The response announces the full clip size. The first call, at offset 0, sends half of
        // it; the next one finds the offset at the half and returns false, which breaks the
        // connection before the announced length is reached.
        if (offset >= clip_.size() / 2) return false;
        sink.write(clip_.data(), clip_.size() / 2);
        return true;
      });
    });
    s.Get("/slow.mp4", [this](const httplib::Request&, httplib::Response& res) {
      // 64 MiB in pieces of 16 KiB is 4096 pieces, one each 100 ms, so the whole transfer would
      // take nearly seven minutes. It can't finish by itself while a test is cancelling it.
      res.set_content_provider(
          64 * 1024 * 1024, "video/mp4", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (stopping_) return false;
            std::this_thread::sleep_for(100ms);
            std::string chunk(16 * 1024, '\0');
            // The last piece is cut to what remains, so that no more than the announced length is
            // written.
            sink.write(chunk.data(), std::min(chunk.size(), 64 * 1024 * 1024 - offset));
            return true;
          });
    });
    s.Get("/trunc.mp4", [this](const httplib::Request&, httplib::Response& res) {
      // Announces twice the clip's size but sends half the clip, so the client gets a quarter of
      // what it was promised before the connection breaks.
      res.set_content_provider(clip_.size() * 2, "video/mp4",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= clip_.size() / 2) return false;
                                 sink.write(clip_.data(), clip_.size() / 2);
                                 return true;
                               });
    });
    peer_.start();
  }
  ~MediaServer() {
    // Set before the peer is stopped, so that a slow transfer still being served ends at its next
    // piece instead of running on for minutes.
    stopping_ = true;
    peer_.stop();
  }
  bool ready() const { return !clip_.empty(); }
  std::size_t clip_size() const { return clip_.size(); }
  // An empty function removes the hook. A test whose hook captures its own locals has to do that
  // before it returns, because the server outlives the test.
  void set_hold(std::function<void()> hold) {
    std::lock_guard guard(hold_mutex_);
    hold_ = std::move(hold);
  }
  std::string url(const std::string& path) const { return peer_.base_url() + path; }

 private:
  testkit::TempDir dir_;
  std::string clip_;
  std::mutex hold_mutex_;
  std::function<void()> hold_;
  std::atomic<bool> stopping_{false};
  // Declared last, so it is destroyed first: the handlers use the clip, the mutex, the hook and
  // the stop flag, which must all still exist while the peer can serve.
  TestPeer peer_;
};

MediaServer& media() {
  static MediaServer server;
  return server;
}

class Downloads : public ::testing::Test, protected testkit::DispatchFixture {
 protected:
  void SetUp() override {
    testkit::trust_test_peers();
    // `online_` is read at each request, so a test can go offline halfway through by clearing the
    // flag. The default of true makes the connection check pass.
    api_.server().Get("/api/v1/health", [this](const httplib::Request&, httplib::Response& res) {
      res.status = online_ ? 200 : 500;
    });
    api_.start();
    home.set_env("LUMANTO_API_BASE", api_.base_url() + "/api/v1");
    downloads_dir = home.root() / "Downloads";
  }
  void TearDown() override {
    // Nothing may run on once a test is over.
    for (auto& job : downloads::active_download_jobs(*state.downloads)) cancel(job.id);
    // Cancelling only asks for the end, so this waits for the jobs to leave the active list, up to
    // 100 × 50 ms = 5 s, while the fixture's folders and state still exist.
    for (int i = 0; i < 100 && !downloads::active_download_jobs(*state.downloads).empty(); ++i)
      std::this_thread::sleep_for(50ms);
    testkit::stop_trusting_test_peers();
  }

  void use_fake_ytdlp(const Json& scenario) {
    fs::path file = home.root() / "scenario.json";
    std::ofstream(file) << scenario.dump();
    log_file = home.root() / "argv.log";
    home.set_env("FAKE_YTDLP_SCENARIO", file.string());
    home.set_env("FAKE_YTDLP_LOG", log_file.string());
    auto settings = core::load_app_settings().value();
    settings.ytdlp_path = testkit::stand_in("tests/downloads/fake-yt-dlp").string();
    ASSERT_TRUE(core::save_app_settings(settings).has_value());
  }

  // Every argv the stand-in was started with.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(log_file);
    // Each run is one line holding a JSON array of its arguments. If the log doesn't exist yet,
    // the loop body never runs and the result is empty.
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line).get<std::vector<std::string>>());
    return out;
  }

  testkit::CallResult start(const std::string& slug, const std::string& url, Json extra = Json::object()) {
    Json request = {{"tool_slug", slug}, {"url", url}};
    request.update(extra);
    return run("start_media_download", {{"request", request}});
  }

  // Uses EXPECT because a fatal gtest assertion can't be used in a function that returns a value.
  // After a refusal it returns an empty id and the test goes on.
  std::string start_ok(const std::string& slug, const std::string& url) {
    auto r = start(slug, url);
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value["id"].get<std::string>() : std::string();
  }

  Json job(const std::string& id) { return run("get_download_job", {{"id", id}}).value; }

  // Polls the record every 50 ms. On a timeout it records a failure and returns the last record
  // seen, so the caller continues with it. A state that comes and goes between two polls is
  // missed, so wait for one that lasts.
  Json wait_until(const std::string& id, const std::function<bool(const Json&)>& done, int seconds = 60) {
    Json j;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
      j = job(id);
      if (done(j)) return j;
    }
    ADD_FAILURE() << "job never got there: " << j.dump();
    return j;
  }

  Json wait_final(const std::string& id, int seconds = 60) {
    return wait_until(id, [](const Json& j) {
      // value() throws on anything but an object, so the id must be one that get_download_job
      // still answers with a record; it answers null for a job that is only in the stored history.
      auto s = j.value("status", "");
      return s == "completed" || s == "failed" || s == "cancelled";
    }, seconds);
  }

  void cancel(const std::string& id) { run("cancel_download_job", {{"id", id}}); }

  std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that doesn't exist gives an empty list instead of an
    // exception. The names are sorted because a directory is listed in no particular order.
    for (auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> scratch_left() {
    std::vector<std::string> out;
    // Counts just the names that start with "dl-", so other things in the app's temporary folder
    // don't disturb the checks that a job cleaned up after itself.
    for (auto& n : files_in(*core::app_temp_dir()))
      if (n.starts_with("dl-")) out.push_back(n);
    return out;
  }

  TestPeer api_;
  std::atomic<bool> online_{true};
  fs::path downloads_dir;
  fs::path log_file;
};

// The answer to the metadata run that comes before a transfer. Its title becomes the file name, so
// jobs that use it end as "Clip de prueba" plus the extension of what was produced.
Json probe_answer() {
  return {{"when", {"--dump-single-json"}}, {"stdout", {R"({"id":"abc","title":"Clip de prueba"})"}}, {"exit", 0}};
}

// ---- The real yt-dlp and FFmpeg over loopback ----

TEST_F(Downloads, RealVideoDownloadIsNamedAfterItsTitleAndNumberedWhenTaken) {
  ASSERT_TRUE(media().ready());
  // Decodes to "Mi video: uno". The title keeps the colon, while the file name gets " - " in its
  // place, so the two are checked apart further down.
  std::string url = media().url("/media/Mi%20video%3A%20uno.mp4");
  // The blanks around the address are trimmed before it is stored: `source_url` has to equal the
  // bare address.
  auto created = start("download-youtube-mp4", "  " + url + "  ");
  ASSERT_TRUE(created.ok) << created.error();
  EXPECT_EQ(created.value["status"], "queued");
  EXPECT_EQ(created.value["revision"], 0);
  EXPECT_EQ(created.value["phase_label"], "En cola");
  EXPECT_EQ(created.value["display_title"], "Preparando descarga…");
  EXPECT_EQ(created.value["source_url"], url);
  EXPECT_FALSE(created.value.contains("final_filename"));
  std::string id = created.value["id"];

  Json done = wait_final(id);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["final_filename"], "Mi video - uno.mp4");
  EXPECT_EQ(done["display_title"], "Mi video: uno");
  EXPECT_EQ(done["phase_label"], "Descarga completada");
  EXPECT_EQ(done["progress"], 100);
  fs::path out = downloads_dir / "Mi video - uno.mp4";
  EXPECT_EQ(done["output_path"], out.string());
  EXPECT_GT(fs::file_size(out), 1000u);
  EXPECT_TRUE(scratch_left().empty());

  // Events: created first, then the sets; a completed set last.
  auto events = host.events();
  ASSERT_FALSE(events.empty());
  // The start checks the connection before it makes the job, so the connectivity event comes ahead
  // of those about the download.
  EXPECT_EQ(events.front().name, "lumanto://connectivity-changed");
  auto completed = host.events_named(downloads::kDownloadCompletedEvent);
  ASSERT_FALSE(completed.empty());
  EXPECT_EQ(completed.back().payload["status"], "completed");
  std::uint64_t last = 0;
  for (auto& e : host.events_named(downloads::kDownloadJobUpdatedEvent)) {
    // Revisions may repeat but not go back, so a listener can drop an event that is older than
    // what it already shows.
    EXPECT_GE(e.payload["revision"].get<std::uint64_t>(), last);
    last = e.payload["revision"];
  }

  // The same address again, now that the first one ended.
  std::string again = start_ok("download-youtube-mp4", url);
  // The first file is still in the folder, so the second download takes the next free name instead
  // of replacing it.
  EXPECT_EQ(wait_final(again)["final_filename"], "Mi video - uno (2).mp4");
  EXPECT_EQ(files_in(downloads_dir), (std::vector<std::string>{"Mi video - uno (2).mp4", "Mi video - uno.mp4"}));

  // The history survives in the table.
  state.downloads->rows.flush();
  auto db = core::open_database();
  auto st = db->prepare("SELECT status, final_filename, revision FROM download_jobs WHERE id = ?1");
  // Parameters are numbered from 1 and result columns from 0.
  st->bind(1, id);
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->text(0), "completed");
  EXPECT_EQ(st->text(1), "Mi video - uno.mp4");
  EXPECT_EQ(st->int64(2), done["revision"].get<std::int64_t>());
}

TEST_F(Downloads, RealAudioDownloadEndsAsMp3) {
  ASSERT_TRUE(media().ready());
  // The source is the same MP4 clip. The slug is what selects audio, and with it the `media_audio`
  // kind and the .mp3 extension.
  std::string id = start_ok("download-youtube-mp3", media().url("/media/cancion.mp4"));
  Json done = wait_final(id);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["final_filename"], "cancion.mp3");
  EXPECT_EQ(done["kind"], "media_audio");
  EXPECT_GT(fs::file_size(downloads_dir / "cancion.mp3"), 1000u);
}

TEST_F(Downloads, CutTransferAndMissingFileFailAndLeaveNothing) {
  ASSERT_TRUE(media().ready());
  // /trunc.mp4 breaks off before its announced length and /missing.mp4 has no route, so it gives a
  // 404. Both must end with the same error code, no file name, and nothing left in the download or
  // scratch folder.
  for (std::string path : {"/trunc.mp4", "/missing.mp4"}) {
    std::string id = start_ok("download-youtube-mp4", media().url(path));
    Json done = wait_final(id, 120);
    EXPECT_EQ(done["status"], "failed") << path << done.dump();
    EXPECT_EQ(done["error_code"], "DOWNLOAD_FAILED") << path;
    EXPECT_FALSE(done.contains("final_filename")) << path;
  }
  EXPECT_TRUE(files_in(downloads_dir).empty());
  EXPECT_TRUE(scratch_left().empty());
}

TEST_F(Downloads, RealCancelStopsATransferThatIsRunning) {
  ASSERT_TRUE(media().ready());
  std::string id = start_ok("download-youtube-mp4", media().url("/slow.mp4"));
  // The cancel must hit a transfer that has begun; sent earlier, it would test the queue or the
  // metadata step instead.
  wait_until(id, [](const Json& j) { return j["status"] == "downloading"; });
  cancel(id);
  // The command returns once the request is noted. The job passes through `cancelling` and reaches
  // `cancelled` when its run has ended.
  EXPECT_EQ(job(id)["status"], "cancelling");
  EXPECT_EQ(job(id)["cancellation_reason"], "user_requested");
  Json done = wait_final(id, 10);
  EXPECT_EQ(done["status"], "cancelled");
  EXPECT_EQ(done["phase_label"], "Descarga cancelada");
  EXPECT_EQ(done["error_code"], "DOWNLOAD_CANCELLED");
  EXPECT_EQ(done["error_message"], "No se guardó ningún archivo incompleto.");
  // On this non-const record, operator[] yields null for an absent key too, so the check holds
  // whether the path is null or left out.
  EXPECT_TRUE(done["output_path"].is_null());
  EXPECT_TRUE(files_in(downloads_dir).empty());
  EXPECT_TRUE(scratch_left().empty());
}

TEST_F(Downloads, RealProbeOfAFileAndOfAPlaylistPage) {
  ASSERT_TRUE(media().ready());
  auto single = run("probe_media_url", {{"url", " " + media().url("/media/Mi%20video%3A%20uno.mp4") + " "}});
  ASSERT_TRUE(single.ok) << single.error();
  EXPECT_EQ(single.value["title"], "Mi video: uno");
  EXPECT_EQ(single.value["extractor"], "generic");
  EXPECT_EQ(single.value["playlist_detected"], false);
  EXPECT_EQ(single.value["playlist_entries"], Json::array());

  auto list = run("probe_media_url", {{"url", media().url("/playlist")}});
  ASSERT_TRUE(list.ok) << list.error();
  EXPECT_EQ(list.value["playlist_detected"], true);
  ASSERT_EQ(list.value["playlist_entries"].size(), 2u) << list.value.dump();
  // The page gives relative `src` values. The entries must come back as full addresses, because
  // each of them can be passed on to start a download.
  for (auto& e : list.value["playlist_entries"]) EXPECT_TRUE(e["url"].get<std::string>().starts_with("http://127.0.0.1"));
  EXPECT_EQ(list.value["playlist_truncated"], false);

  // The scheme is compared as written, and FTP is not among those accepted; the address is refused
  // without a job.
  EXPECT_EQ(run("probe_media_url", {{"url", "FTP://127.0.0.1/x"}}).error(), "DOWNLOAD_INVALID_URL");
}

// Every address the tests give the stand-in is one the real yt-dlp must never
// get: the stand-in is found from the build alone (no variable of the test
// command), is the yt-dlp the tools resolve, and a missing one stops the test.
TEST_F(Downloads, TheStandInIsTheYtDlpThatRunsAndAMissingOneStopsTheTest) {
  use_fake_ytdlp(Json::array({probe_answer()}));
  auto resolved = components::find_external_tool(components::ComponentId::of(components::ComponentId::Kind::YtDlp));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->executable_path, testkit::source_dir() / "tests/downloads/fake-yt-dlp");
  EXPECT_EQ(resolved->source, components::ComponentSource::UserProvided);
  EXPECT_THROW(testkit::stand_in("tests/downloads/no-such-yt-dlp"), std::runtime_error);
  EXPECT_THROW(testkit::stand_in("tests/downloads/CMakeLists.txt"), std::runtime_error);  // not executable
  EXPECT_THROW(testkit::stand_in("tests/downloads"), std::runtime_error);
}

// ---- Start rules ----

TEST_F(Downloads, StartRefusesBadAddressesDuplicatesAndOffline) {
  // The transfer hangs, which keeps the first job active for as long as the duplicate checks need
  // it.
  use_fake_ytdlp(Json::array({probe_answer(), {{"when", {"--newline"}}, {"hang", true}}}));
  EXPECT_EQ(start("download-youtube-mp4", "HTTPS://127.0.0.1/a").error(), "DOWNLOAD_INVALID_URL");
  EXPECT_EQ(start("download-youtube-mp4", "   ").error(), "DOWNLOAD_INVALID_URL");
  EXPECT_EQ(run("start_media_download", {{"request", {{"url", "http://127.0.0.1/a"}}}}).error(),
            "invalid args `request` for command `start_media_download`: missing field `tool_slug`");

  std::string id = start_ok("download-youtube-mp4", "http://127.0.0.1:9/a");
  // Duplicates are compared after trimming, by tool and address together: a leading blank doesn't
  // get past the check, but the MP3 tool may fetch the same address.
  EXPECT_EQ(start("download-youtube-mp4", " http://127.0.0.1:9/a").error(), "Ya hay una descarga activa para esta URL");
  EXPECT_TRUE(start("download-youtube-mp3", "http://127.0.0.1:9/a").ok);  // another tool is no duplicate
  cancel(id);
  EXPECT_EQ(wait_final(id)["status"], "cancelled");
  // Only active jobs count as duplicates, so once the first one is cancelled its address is
  // accepted again.
  EXPECT_TRUE(start("download-youtube-mp4", "http://127.0.0.1:9/a").ok);

  online_ = false;
  // The health route now answers 500 and this base leads to a port where nothing listens, so the
  // connection check gets no good answer from either.
  home.set_env("LUMANTO_PROBE_BASE", "http://127.0.0.1:" + std::to_string(testkit::closed_loopback_port()));
  EXPECT_EQ(start("download-youtube-mp4", "http://127.0.0.1:9/b").error(), "NETWORK_OFFLINE");
}

TEST_F(Downloads, TwoRunAtOnceTheThirdWaitsQuietly) {
  // The two running ones go on reporting while the third waits: their later
  // figures are the proof that the queue had its chances to start it.
  Json lines = Json::array();
  for (int percent = 10; percent <= 90; percent += 10)
    lines.push_back("[download]  " + std::to_string(percent) + ".0% of 1.00MiB");
  use_fake_ytdlp(Json::array(
      {probe_answer(), {{"when", {"--newline"}}, {"stdout", lines}, {"sleep", 0.15}, {"hang", true}}}));
  std::string a = start_ok("download-youtube-mp4", "http://127.0.0.1:9/1");
  std::string b = start_ok("download-youtube-mp4", "http://127.0.0.1:9/2");
  // Both places must be in use before the third job is started, or it could take one of them.
  for (auto& id : {a, b}) wait_until(id, [](const Json& j) { return j["progress"] > 0; });
  std::string c = start_ok("download-youtube-mp4", "http://127.0.0.1:9/3");
  // Taken after the third start, so its creation event isn't counted; from here on no event may
  // carry its id.
  auto before = host.events().size();
  for (auto& id : {a, b}) wait_until(id, [](const Json& j) { return j["progress"] == 72.5; });
  Json waiting = job(c);
  EXPECT_EQ(waiting["status"], "queued");
  EXPECT_EQ(waiting["phase_label"], "En cola");
  // Still 0: waiting in the queue doesn't touch the record, so nothing about it is sent or stored
  // again.
  EXPECT_EQ(waiting["revision"], 0);
  auto events = host.events();
  for (std::size_t i = before; i < events.size(); ++i)
    if (events[i].payload.is_object()) {
      EXPECT_NE(events[i].payload.value("id", ""), c) << events[i].name;
    }
  // A queued job counts as active, so the list has all three.
  EXPECT_EQ(run("list_active_downloads").value.size(), 3u);

  cancel(a);
  EXPECT_EQ(wait_final(a)["status"], "cancelled");
  // The freed place goes to the waiting job without another command, and the other running job is
  // not disturbed.
  wait_until(c, [](const Json& j) { return j["status"] == "downloading"; }, 5);
  EXPECT_EQ(job(b)["status"], "downloading");

  // Shutdown lists them and cancels each with its own reason.
  auto sources = state.shutdown.sources(app::ShutdownJobGroup::Downloads);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].list().size(), 2u);
  // Returns how many jobs it cancelled. The records then carry `app_shutdown` as the reason, where
  // the cancel command leaves `user_requested`.
  EXPECT_EQ(sources[0].cancel_all(host), 2u);
  for (auto& id : {b, c}) {
    Json done = wait_final(id, 5);
    EXPECT_EQ(done["status"], "cancelled");
    EXPECT_EQ(done["cancellation_reason"], "app_shutdown");
  }
  EXPECT_TRUE(files_in(downloads_dir).empty());
}

TEST_F(Downloads, WaitingJobCancelledNeverStarts) {
  use_fake_ytdlp(Json::array({probe_answer(), {{"when", {"--newline"}}, {"hang", true}}}));
  std::string a = start_ok("download-youtube-mp4", "http://127.0.0.1:9/1");
  std::string b = start_ok("download-youtube-mp4", "http://127.0.0.1:9/2");
  for (auto& id : {a, b}) wait_until(id, [](const Json& j) { return j["status"] == "downloading"; });
  std::string c = start_ok("download-youtube-mp4", "http://127.0.0.1:9/3");
  cancel(c);
  Json done = wait_final(c, 3);
  EXPECT_EQ(done["status"], "cancelled");
  EXPECT_TRUE(done["final_filename"].is_null() || !done.contains("final_filename"));
  std::size_t downloads_started = 0;
  // `--newline` marks the runs that transfer, as opposed to those that only ask for metadata. Two
  // of them, for the first two jobs, prove that the third never got to run yt-dlp for its file.
  for (auto& argv : runs())
    if (std::find(argv.begin(), argv.end(), "--newline") != argv.end()) ++downloads_started;
  EXPECT_EQ(downloads_started, 2u);
}

TEST_F(Downloads, CancelWhileTheProbeHangsEndsItAtOnce) {
  use_fake_ytdlp(Json::array({{{"when", {"--dump-single-json"}}, {"hang", true}}}));
  std::string id = start_ok("download-youtube-mp4", "http://127.0.0.1:9/h");
  wait_until(id, [](const Json& j) { return j["status"] == "resolving_metadata"; });
  std::this_thread::sleep_for(300ms);
  auto t0 = std::chrono::steady_clock::now();
  cancel(id);
  EXPECT_EQ(wait_final(id, 5)["status"], "cancelled");
  // The hanging process would never end by itself, so a quick end shows that the cancel stopped
  // it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  EXPECT_TRUE(files_in(downloads_dir).empty());  // nothing was reserved
  for (auto& argv : runs()) EXPECT_EQ(std::find(argv.begin(), argv.end(), "--newline"), argv.end());
}

// ---- yt-dlp's outcomes, played by the stand-in ----

TEST_F(Downloads, WhatCountsAsTheProducedFile) {
  struct Case {
    const char* name;
    Json rule;
    const char* status;
    // The final file name when `status` is "completed", otherwise the expected error message.
    const char* file_or_error;
  };
  // A file counts only if the run ended with 0 or with 101, yt-dlp's code for a reached download
  // limit. An error loses its "ERROR: " prefix. In the last case 7000 bytes beat 5000, while the
  // hidden file and the fragment are passed over despite their 90000.
  const Case cases[] = {
      {"part file only", {{"files", {{"media.mp4.part", 5000}}}, {"exit", 1}, {"stderr", {"ERROR: giving up after 3 retries"}}},
       "failed", "giving up after 3 retries"},
      {"file but failed exit", {{"files", {{"media.mp4", 5000}}}, {"exit", 1}, {"stderr", {"ERROR: postprocessing failed"}}},
       "failed", "postprocessing failed"},
      {"nothing, exit 0", {{"exit", 0}}, "failed", "yt-dlp no generó archivo"},
      {"max downloads reached", {{"files", {{"media.mp4", 5000}}}, {"exit", 101}}, "completed", "Clip de prueba.mp4"},
      {"largest wins, hidden never",
       {{"files", {{"media.webm", 7000}, {"media.mp4", 5000}, {".hidden", 90000}, {"media.f1.mp4.part-Frag3", 90000}}}},
       "completed", "Clip de prueba.webm"},
  };
  int n = 0;
  for (auto& c : cases) {
    Json rule = c.rule;
    rule["when"] = {"--newline"};
    use_fake_ytdlp(Json::array({probe_answer(), rule}));
    std::string id = start_ok("download-youtube-mp4", "http://127.0.0.1:9/" + std::to_string(n++));
    Json done = wait_final(id);
    EXPECT_EQ(done["status"], c.status) << c.name << done.dump();
    if (std::string(c.status) == "completed") {
      EXPECT_EQ(done["final_filename"], c.file_or_error) << c.name;
      // Removed so that the next case finds the plain name free and doesn't get a numbered one.
      fs::remove(downloads_dir / c.file_or_error);
    } else {
      EXPECT_EQ(done["error_message"], c.file_or_error) << c.name;
    }
    EXPECT_TRUE(files_in(downloads_dir).empty()) << c.name;
  }
  EXPECT_TRUE(scratch_left().empty());
}

TEST_F(Downloads, ASlugOfNeitherAudioNorVideoEndsAsAnInvalidAddress) {
  use_fake_ytdlp(Json::array({probe_answer()}));
  // The start itself accepts the slug. The refusal comes later, inside the job, so it shows up as
  // a failed record and not as an error of the command.
  std::string id = start_ok("download-thing", "http://127.0.0.1:9/o");
  Json done = wait_final(id);
  EXPECT_EQ(done["kind"], "other");
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error_code"], "DOWNLOAD_INVALID_URL");
  EXPECT_EQ(done["error_message"], "URL no válida.");
  EXPECT_TRUE(files_in(downloads_dir).empty());  // the reservation went too
  EXPECT_TRUE(scratch_left().empty());
}

TEST_F(Downloads, ProgressLinesMoveTheJobAndMergeHoldsIt) {
  use_fake_ytdlp(Json::array({probe_answer(),
                              {{"when", {"--newline"}},
                               {"stdout", {"[download]  45.0% of ~ 120.50MiB at  2.00MiB/s ETA 00:37",
                                           "hex:5b646f776e6c6f61645d2035302e30252066ff", "[Merger] Merging formats",
                                           "[download]  60.0% of 120.50MiB"}},
                               {"files", {{"media.mp4", 100}}},
                               {"sleep", 0.05}}}));
  std::string id = start_ok("download-youtube-mp4", "http://127.0.0.1:9/p");
  wait_final(id);
  std::vector<std::string> statuses;
  std::vector<double> progress;
  for (auto& e : host.events_named(downloads::kDownloadProgressEvent)) {
    statuses.push_back(e.payload["status"]);
    // A null progress is recorded as -1, which can't be mistaken for any of the figures looked for
    // below.
    progress.push_back(e.payload["progress"].is_null() ? -1 : e.payload["progress"].get<double>());
  }
  // 45.0% is shown as 5 + 0.75 × 45 = 38.75. The 60.0% line would give 50.0, but it arrives after
  // the merge has begun, when percentages no longer move the job.
  EXPECT_NE(std::find(progress.begin(), progress.end(), 38.75), progress.end());
  // The invalid line is lost and the percent after the merge is refused.
  EXPECT_EQ(std::find(progress.begin(), progress.end(), 42.5), progress.end());
  EXPECT_EQ(std::find(progress.begin(), progress.end(), 50.0), progress.end());
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "merging"), statuses.end());
  EXPECT_EQ(job(id)["status"], "completed");
}

TEST_F(Downloads, InstagramArgumentsAndCookieChoice) {
  // Metadata is answered only for a run that reads cookies from edge, so the job has to try its
  // other choices first. The answer has an uploader and an id but no title, which is why the name
  // is put together from the two.
  use_fake_ytdlp(Json::array({
      {{"when", {"--skip-download", "--cookies-from-browser", "edge"}}, {"stdout", {R"({"id":"ig1","uploader":"Ana"})"}}},
      {{"when", {"--newline"}}, {"files", {{"media.mp4", 100}}}, {"exit", 101}},
  }));
  std::string id = start_ok("download-instagram-mp4", "https://www.instagram.com/reel/XYZ/?igsh=1");
  Json done = wait_final(id);
  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["display_title"], "Instagram - Ana - ig1");
  EXPECT_EQ(done["final_filename"], "Instagram - Ana - ig1.mp4");

  auto all = runs();
  std::vector<std::vector<std::string>> tests, downloads;
  for (auto& argv : all) {
    EXPECT_EQ(argv.front(), "--ignore-config");
    // The `?igsh=1` query is gone: the runs get the bare address of the reel. The ones that ask
    // for `--help` carry no address.
    EXPECT_EQ(argv.back() == "--help" || argv.back() == "https://www.instagram.com/reel/XYZ/", true) << argv.back();
    EXPECT_EQ(std::find(argv.begin(), argv.end(), "--impersonate"), argv.end());
    if (std::find(argv.begin(), argv.end(), "--newline") != argv.end()) downloads.push_back(argv);
  }
  ASSERT_EQ(downloads.size(), 1u);
  auto& d = downloads[0];
  auto has = [&](const std::string& a) { return std::find(d.begin(), d.end(), a) != d.end(); };
  EXPECT_TRUE(has("--yes-playlist") && has("--max-downloads") && !has("--no-playlist"));
  auto at = std::find(d.begin(), d.end(), "--cookies-from-browser");
  ASSERT_NE(at, d.end());
  // The transfer reuses the browser that worked for the metadata instead of going through the
  // choices again.
  EXPECT_EQ(*(at + 1), "edge");
  // The probe's choice: no cookies, then firefox, then edge.
  std::vector<std::string> order;
  for (auto& argv : all) {
    if (std::find(argv.begin(), argv.end(), "--skip-download") == argv.end()) continue;
    auto b = std::find(argv.begin(), argv.end(), "--cookies-from-browser");
    order.push_back(b == argv.end() ? "none" : *(b + 1));
    // The choice is settled by the third attempt. Later metadata runs, if there are any, don't
    // belong to the order being checked.
    if (order.size() == 3) break;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"none", "firefox", "edge"}));
}

TEST_F(Downloads, StoredCookiesGoToEachRunAsAPrivateCopy) {
  fs::path chosen = home.root() / "exported.txt";
  const std::string cookies = "# Netscape HTTP Cookie File\n.instagram.com\tTRUE\t/\tTRUE\t0\tsessionid\tabc\n";
  std::ofstream(chosen) << cookies;
  // The answer must be queued before the command runs, since the command asks the dialog at once;
  // with nothing queued it ends as cancelled.
  host.queue_dialog_answer({chosen.string()});
  auto picked = run("pick_media_cookies_file");
  ASSERT_TRUE(picked.ok) << picked.error();
  EXPECT_EQ(picked.value["has_session"], true);
  fs::path stored = picked.value["path"].get<std::string>();

  use_fake_ytdlp(Json::array({
      {{"when", {"--skip-download", "--cookies"}}, {"cookies", "rewritten by yt-dlp\n"}, {"stdout", {R"({"title":"Reel"})"}}},
      {{"when", {"--newline", "--cookies"}}, {"files", {{"media.mp4", 100}}}, {"cookies", "rewritten\n"}},
  }));
  std::string id = start_ok("download-instagram-mp4", "https://www.instagram.com/p/ABC/");
  EXPECT_EQ(wait_final(id)["status"], "completed");
  EXPECT_EQ(core::read_whole_file(stored).value(), cookies);
  // Without this flag the loop would also pass when no run was given cookies at all.
  bool any_cookie_run = false;
  for (auto& argv : runs()) {
    auto at = std::find(argv.begin(), argv.end(), "--cookies");
    if (at == argv.end()) continue;
    any_cookie_run = true;
    EXPECT_NE(*(at + 1), stored.string());
    EXPECT_FALSE(fs::exists(*(at + 1)));  // the copy went with its run
  }
  EXPECT_TRUE(any_cookie_run);
}

// ---- Cookies ----

TEST_F(Downloads, CookieCommands) {
  EXPECT_EQ(run("get_media_cookies_status").value.dump(), R"({"has_cookies":false,"has_session":false,"path":null})");
  // No answer has been queued, which the dialog reports as a cancel. The next call does pick a
  // path, but one where no file exists, and that is a different error.
  EXPECT_EQ(run("pick_media_cookies_file").error(), "cancelled");
  host.queue_dialog_answer({(home.root() / "none.txt").string()});
  EXPECT_EQ(run("pick_media_cookies_file").error(), "El archivo de cookies no existe.");
  EXPECT_EQ(host.dialog_requests().front().title, "Elegir cookies.txt (Netscape)");

  fs::path chosen = home.root() / "c.txt";
  std::ofstream(chosen) << "# x\n#\t\t\t\t\tsessionid\n  .facebook.com\tTRUE\t/\tTRUE\t0\tSessionID\n";
  host.queue_dialog_answer({chosen.string()});
  auto picked = run("pick_media_cookies_file");
  ASSERT_TRUE(picked.ok) << picked.error();
  EXPECT_EQ(picked.value["has_session"], true);
  fs::path stored = picked.value["path"].get<std::string>();
  struct stat st{};
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  // The cookies amount to a login, so the stored file is readable and writable by its owner alone,
  // and its folder is closed to others as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(stored.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::ofstream(chosen, std::ios::trunc) << "\xff\xfe not utf-8";
  host.queue_dialog_answer({chosen.string()});
  // A file that isn't UTF-8 text is still accepted as a pick; it just has no session in it.
  EXPECT_EQ(run("pick_media_cookies_file").value["has_session"], false);

  EXPECT_TRUE(run("clear_media_cookies").value.is_null());
  EXPECT_EQ(run("get_media_cookies_status").value["has_cookies"], false);
  // Nothing is stored any more, and clearing once more is still no error.
  EXPECT_TRUE(run("clear_media_cookies").ok);
}

TEST_F(Downloads, FirefoxCaptureKeepsOnlyMediaSitesAndNeedsAFreshFile) {
  use_fake_ytdlp(Json::array({
      {{"when", {"--cookies-from-browser", "firefox", "--cookies"}},
       {"cookies", "# Netscape HTTP Cookie File\n.bank.example\tTRUE\t/\tTRUE\t0\tSESSION\tsecret\n"
                   ".instagram.com\tTRUE\t/\tTRUE\t0\tsessionid\tabc\n"},
       {"exit", 1}},
  }));
  auto captured = run("capture_firefox_media_cookies");
  ASSERT_TRUE(captured.ok) << captured.error();
  EXPECT_EQ(captured.value["has_session"], true);
  std::string text = core::read_whole_file(captured.value["path"].get<std::string>()).value();
  EXPECT_EQ(text.find("bank.example"), std::string::npos);
  EXPECT_NE(text.find("sessionid"), std::string::npos);
  auto argv = runs().back();
  EXPECT_EQ(argv[1], "--cookies-from-browser");
  EXPECT_EQ(argv[2], "firefox");

  // yt-dlp writes nothing: the older stored file doesn't pass for a capture.
  use_fake_ytdlp(Json::array({{{"when", {"--cookies-from-browser"}},
                               {"stderr", {"ERROR: could not find firefox cookies database in /home/x/.mozilla/firefox"}},
                               {"exit", 1}}}));
  EXPECT_EQ(run("capture_firefox_media_cookies").error(),
            "No se pudo leer Firefox. Instálalo, inicia sesión en Instagram y vuelve a intentar.");
  use_fake_ytdlp(Json::array({{{"when", {"--cookies-from-browser"}}, {"exit", 1}}}));
  EXPECT_EQ(run("capture_firefox_media_cookies").error(), "No se pudieron capturar las cookies de Firefox.");

  // A Facebook cookie alone is not the session wanted here, so the capture answers with an error,
  // yet the status afterwards still reports stored cookies.
  use_fake_ytdlp(Json::array({{{"when", {"--cookies-from-browser"}}, {"cookies", ".facebook.com\tTRUE\t/\tTRUE\t0\tc_user\t1\n"}}}));
  EXPECT_EQ(run("capture_firefox_media_cookies").error(),
            "Se capturaron cookies, pero no hay sesión de Instagram. Abre Firefox, inicia sesión en Instagram y captura "
            "de nuevo.");
  EXPECT_EQ(run("get_media_cookies_status").value["has_cookies"], true);
}

// ---- Download slugs given to the video and music tool commands ----

Json tool_request(const std::string& command, const std::string& slug, const fs::path& output,
                  std::optional<std::string> url) {
  // Without a `url` the request has no `options` member at all, which is one of the refusals
  // tested. The video command also gets an input path that doesn't exist: a download slug must not
  // care about it.
  Json request = {{"slug", slug}, {"output_path", output.string()}};
  if (command == "run_video_tool") request["input_path"] = "/no/such/input.mp4";
  if (url) request["options"] = {{"url", *url}, {"text", "no se lee"}};
  return request;
}

TEST_F(Downloads, DownloadSlugsOfTheToolCommandsBecomeDownloads) {
  // A run with `-x` extracts audio, so it is given an MP3 to find, and the other transfers get an
  // MP4.
  use_fake_ytdlp(Json::array({probe_answer(), {{"when", {"-x"}}, {"files", {{"media.mp3", 10}}}},
                              {{"when", {"--newline"}}, {"files", {{"media.mp4", 10}}}}}));
  struct Case {
    const char* command;
    const char* slug;
    const char* kind;
    const char* file;
  };
  // All four jobs get the same title. The videos therefore end as the plain name, (2) and (3),
  // while the MP3 needs no number because its extension already makes the name free.
  const Case cases[] = {
      {"run_video_tool", "download-youtube-mp4", "media_video", "Clip de prueba.mp4"},
      {"run_video_tool", "download-instagram-mp4", "media_video", "Clip de prueba (2).mp4"},
      {"run_video_tool", "download-facebook-mp4", "media_video", "Clip de prueba (3).mp4"},
      {"run_music_tool", "download-youtube-mp3", "media_audio", "Clip de prueba.mp3"},
  };
  fs::path asked = home.root() / "Elegido" / "salida.mp4";
  std::vector<std::string> ids;
  int n = 0;
  for (auto& c : cases) {
    std::string url = "http://127.0.0.1:9/t" + std::to_string(n++);
    auto r = run(c.command, {{"request", tool_request(c.command, c.slug, asked, "  " + url)}});
    ASSERT_TRUE(r.ok) << c.slug << ": " << r.error();
    ASSERT_EQ(r.value.size(), 1u) << r.value.dump();  // {"job_id"}, not the download record
    std::string id = r.value["job_id"];
    ids.push_back(id);
    Json made = job(id);
    EXPECT_EQ(made["tool_slug"], c.slug);
    EXPECT_EQ(made["source_url"], url);
    EXPECT_EQ(made["kind"], c.kind);
    // One at a time, so that the numbered names come in order.
    Json done = wait_final(id);
    EXPECT_EQ(done["status"], "completed") << c.slug << done.dump();
    EXPECT_EQ(done["final_filename"], c.file) << c.slug;
    EXPECT_EQ(done["output_path"], (downloads_dir / c.file).string()) << c.slug;
  }
  // The asked output plays no part: the files are in the download folder.
  EXPECT_FALSE(fs::exists(asked.parent_path()));

  auto list = run("list_download_jobs").value;
  // Each id must belong to the download jobs and be unknown to the tool jobs, or a client would
  // follow the same work in two places.
  for (auto& id : ids) {
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const Json& j) { return j["id"] == id; })) << id;
    EXPECT_FALSE(state.tool_jobs->get(id).has_value()) << id;
  }
  // A download is followed through the download events, never as a tool job.
  EXPECT_TRUE(host.events_named(core::kJobProgressEvent).empty());
  EXPECT_EQ(host.events_named(downloads::kDownloadCreatedEvent).size(), 4u);
}

TEST_F(Downloads, DownloadSlugsOfTheToolCommandsAnswerTheDownloadRefusals) {
  // The transfer hangs, so the download stays active until it is cancelled and the duplicate
  // checks can't miss it.
  use_fake_ytdlp(Json::array({probe_answer(), {{"when", {"--newline"}}, {"hang", true}}}));
  fs::path out = home.root() / "salida";
  for (std::string command : {"run_video_tool", "run_music_tool"}) {
    std::string slug = command == "run_video_tool" ? "download-facebook-mp4" : "download-youtube-mp3";
    // No options at all, and an address without a scheme of ours.
    EXPECT_EQ(run(command, {{"request", tool_request(command, slug, out, std::nullopt)}}).error(),
              "DOWNLOAD_INVALID_URL")
        << command;
    EXPECT_EQ(run(command, {{"request", tool_request(command, slug, out, "Https://127.0.0.1:9/d")}}).error(),
              "DOWNLOAD_INVALID_URL")
        << command;
    // The same address through the start command is a duplicate of a tool command's download.
    auto first = run(command, {{"request", tool_request(command, slug, out, "http://127.0.0.1:9/d")}});
    ASSERT_TRUE(first.ok) << command << ": " << first.error();
    EXPECT_EQ(start(slug, "http://127.0.0.1:9/d").error(), "Ya hay una descarga activa para esta URL") << command;
    EXPECT_EQ(run(command, {{"request", tool_request(command, slug, out, " http://127.0.0.1:9/d ")}}).error(),
              "Ya hay una descarga activa para esta URL")
        << command;
    // Ended before the loop goes on, so the second command starts with no job left over from the
    // first.
    cancel(first.value["job_id"]);
    EXPECT_EQ(wait_final(first.value["job_id"])["status"], "cancelled");
  }
  EXPECT_TRUE(state.tool_jobs->active_tool_jobs().empty());

  // Offline: the connection is checked again before the answer.
  online_ = false;
  for (std::string command : {"run_video_tool", "run_music_tool"}) {
    // The events before this call are counted so that `checks[before]` is the first new one. The
    // check must report "checking" first and "offline" last, hence at least two more.
    auto before = host.events_named("lumanto://connectivity-changed").size();
    auto r = run(command, {{"request", tool_request(command, "download-youtube-mp4", out, "http://127.0.0.1:9/o")}});
    EXPECT_EQ(r.error(), "NETWORK_OFFLINE") << command;
    auto checks = host.events_named("lumanto://connectivity-changed");
    ASSERT_GE(checks.size(), before + 2) << command;
    EXPECT_EQ(checks[before].payload["state"], "checking") << command;
    EXPECT_EQ(checks.back().payload["state"], "offline") << command;
  }
  EXPECT_TRUE(host.events_named(core::kJobProgressEvent).empty());
}

TEST_F(Downloads, OnlyTheExactPrefixMakesADownloadAndTheMusicRequestStillNeedsItsOutput) {
  // The output path plays no part in a download, but the request is parsed before its slug is
  // looked at, so leaving the path out is still an error.
  auto refused = run("run_music_tool", {{"request", {{"slug", "download-youtube-mp3"},
                                                     {"options", {{"url", "http://127.0.0.1:9/m"}}}}}});
  EXPECT_NE(refused.error().find("missing field `output_path`"), std::string::npos) << refused.error();

  fs::path out = home.root() / "salida.mp3";
  struct Case {
    const char* command;
    const char* slug;
    const char* error;
  };
  // The prefix is matched with its case and its hyphen. Anything else goes on as an ordinary tool
  // job, which fails because no such tool exists.
  const Case cases[] = {
      {"run_video_tool", "Download-youtube-mp4", "Validation: Herramienta de video desconocida: Download-youtube-mp4"},
      {"run_music_tool", "Download-youtube-mp3", "Validation: Herramienta de música desconocida: Download-youtube-mp3"},
      {"run_music_tool", "downloadyoutube-mp3", "Validation: Herramienta de música desconocida: downloadyoutube-mp3"},
  };
  for (auto& c : cases) {
    Json last = testkit::run_tool_job(*this, c.command, tool_request(c.command, c.slug, out, "http://127.0.0.1:9/m"));
    EXPECT_EQ(last["status"], "failed") << c.slug << last.dump();
    EXPECT_EQ(last["error"], c.error) << c.slug;
  }
  EXPECT_EQ(run("list_download_jobs").value, Json::array());
  EXPECT_FALSE(fs::exists(out));
}

// ---- Lists, ids and the folder ----

TEST_F(Downloads, ListMergesLiveJobsWithTheStoredHistory) {
  EXPECT_EQ(run("list_download_jobs").value, Json::array());
  EXPECT_EQ(run("list_active_downloads").value, Json::array());
  {
    auto db = core::open_database();
    // Two rows no running job stands behind: one with an unknown kind and status under a valid id,
    // and one whose id can't be parsed. Their creation times, 100 and 50, place them after the
    // live job, newest first.
    ASSERT_TRUE(db->exec("INSERT INTO download_jobs (id, tool_slug, kind, display_title, status, progress, created_at,"
                         " revision, updated_at) VALUES ('0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a', 'download-youtube-mp3',"
                         " 'weird', 'Viejo', 'running', 40, 100, 3, 200),"
                         " ('not-a-uuid', 'download-youtube-mp4', 'media_video', 'Otro', 'completed', 100, 50, 1, 60)")
                    .has_value());
  }
  use_fake_ytdlp(Json::array({probe_answer(), {{"when", {"--newline"}}, {"files", {{"media.mp4", 10}}}}}));
  std::string live = start_ok("download-youtube-mp4", "http://127.0.0.1:9/l");
  wait_final(live);
  auto list = run("list_download_jobs").value;
  ASSERT_EQ(list.size(), 3u) << list.dump();
  EXPECT_EQ(list[0]["id"], live);
  EXPECT_EQ(list[1]["status"], "failed");  // "running" is no status of ours
  EXPECT_EQ(list[1]["kind"], "other");
  // An id that can't be parsed becomes the all-zero one, so the row is still listed instead of
  // spoiling the whole list.
  EXPECT_EQ(list[2]["id"], "00000000-0000-0000-0000-000000000000");
  // This command looks among the live jobs only. A row that exists just in the history is listed
  // but gives null here.
  EXPECT_TRUE(run("get_download_job", {{"id", "0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a"}}).value.is_null());

}

TEST_F(Downloads, IdsAreCheckedAndUnknownOnesAreNoError) {
  // A malformed id is an error that says what is wrong with it, while a well-formed one that no
  // job has is quietly accepted.
  EXPECT_EQ(run("cancel_download_job", {{"id", "abc"}}).error(), "invalid length: found 3");
  EXPECT_EQ(run("get_download_job", {{"id", "1234-5678"}}).error(), "invalid group count: expected 5, found 2");
  EXPECT_TRUE(run("cancel_download_job", {{"id", "0b0f8c9e-4a7b-4c41-9d55-1f2e3d4c5b6a"}}).value.is_null());
}

TEST_F(Downloads, DestinationIsTestedAndLeavesNoProbe) {
  auto r = run("get_download_destination");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value, downloads_dir.string());
  EXPECT_TRUE(files_in(downloads_dir).empty());

  auto settings = core::load_app_settings().value();
  // A folder chosen in the settings takes the place of the default one. The test doesn't create it
  // beforehand.
  settings.output_folder = (home.root() / "Elegida").string();
  ASSERT_TRUE(core::save_app_settings(settings).has_value());
  EXPECT_EQ(run("get_download_destination").value, (home.root() / "Elegida").string());
}

// ---- Hostile folders, pages and files ----

using testkit::Tmpfs;

TEST_F(Downloads, AFolderOnAnotherFileSystemGetsTheFileNeverWhatALinkPointsAt) {
  ASSERT_TRUE(media().ready());
  // With the download folder on its own file system, a finished file can't be renamed into it from
  // the scratch folder and has to be copied, which is where a link at the target could be
  // followed.
  Tmpfs folder(downloads_dir, "64m");
  if (!folder.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  fs::path victim = home.root() / "victim.txt";
  std::ofstream(victim) << "mine";
  fs::path reserved = downloads_dir / "enlazado.mp4";
  std::mutex m;
  std::condition_variable cv;
  bool swapped = false;
  // The transfer waits while the test swaps the reservation for a link.
  media().set_hold([&] {
    std::error_code ec;
    // Requests made before the name is reserved, such as the one for metadata, pass straight
    // through; holding them would keep the reservation from ever being made. symlink_status looks
    // at the entry itself, so a link counts as present too.
    if (!fs::exists(fs::symlink_status(reserved, ec))) return;
    std::unique_lock lock(m);
    cv.wait_for(lock, 60s, [&] { return swapped; });
  });
  std::string id = start_ok("download-youtube-mp4", media().url("/held/enlazado.mp4"));
  wait_until(id, [&](const Json&) { return fs::exists(reserved); });
  fs::remove(reserved);
  fs::create_symlink(victim, reserved);
  {
    // Changed under the mutex that the waiting hook holds while it tests the flag, so the wake-up
    // can't fall between its test and its wait.
    std::lock_guard lock(m);
    swapped = true;
  }
  cv.notify_all();
  Json done = wait_final(id);
  // The hook refers to this test's locals, so it is removed before the fatal assertion below can
  // leave the function.
  media().set_hold({});
  ASSERT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(core::read_whole_file(victim).value(), "mine");
  // The name no longer holds the reservation: what is there stays, and the
  // file takes the next free name as a regular file of its own.
  EXPECT_TRUE(fs::is_symlink(reserved));
  fs::path placed = downloads_dir / "enlazado (2).mp4";
  EXPECT_EQ(done["output_path"], placed.string());
  EXPECT_FALSE(fs::is_symlink(placed));
  // The whole clip arrived, so the copy was complete and not just a new empty reservation.
  EXPECT_EQ(fs::file_size(placed), media().clip_size());
  EXPECT_EQ(files_in(downloads_dir), (std::vector<std::string>{"enlazado (2).mp4", "enlazado.mp4"}));
  EXPECT_TRUE(scratch_left().empty());
}

TEST_F(Downloads, AFileTheUserPutAtTheReservedNameStaysOnCancelAndOnFailure) {
  ASSERT_TRUE(media().ready());
  struct Case {
    const char* stem;
    const char* route;
    bool cancel;  // else the server cuts the body
    const char* status;
  };
  const Case cases[] = {
      {"Mine cancel", "/held/", true, "cancelled"},
      {"Mine cut", "/heldcut/", false, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    fs::path reserved = downloads_dir / (std::string(c.stem) + ".mp4");
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    // The transfer waits, once the name is reserved, until the test lets it go.
    media().set_hold([&] {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(reserved, ec))) return;
      std::unique_lock lock(m);
      cv.wait_for(lock, 60s, [&] { return released; });
    });
    // Index 4 is the blank in both stems, so "Mine cancel" becomes "Mine%20cancel" in the address
    // and turns back into the blank in the file name.
    std::string url = media().url(std::string(c.route) + std::string(c.stem).replace(4, 1, "%20") + ".mp4");
    std::string id = start_ok("download-youtube-mp4", url);
    wait_until(id, [&](const Json&) { return fs::exists(reserved); });
    // The reservation is an empty file that holds the name. Its being empty also shows that the
    // transfer hasn't put anything there yet.
    ASSERT_EQ(fs::file_size(reserved), 0u);
    // The user's own file in place of the empty reservation.
    fs::remove(reserved);
    std::ofstream(reserved) << "the user's own text";
    if (c.cancel) {
      // Sent while the transfer is still held, so the job ends by the cancel and not by a finished
      // download.
      cancel(id);
      wait_until(id, [](const Json& j) { return j["status"] == "cancelling"; });
    }
    {
      std::lock_guard lock(m);
      released = true;
    }
    cv.notify_all();
    Json done = wait_final(id, 120);
    media().set_hold({});
    EXPECT_EQ(done["status"], c.status) << done.dump();
    EXPECT_EQ(core::read_whole_file(reserved).value_or(""), "the user's own text");
    // Cleaning up may remove the job's own reservation, but what stands at that name now is
    // another file and must stay, with its text and as the only entry.
    EXPECT_EQ(files_in(downloads_dir), std::vector<std::string>{reserved.filename().string()});
    EXPECT_TRUE(scratch_left().empty());
    EXPECT_TRUE(run("get_app_version").ok);
    fs::remove(reserved);
  }
}

TEST_F(Downloads, AFullDiskEndsAsDiskFullAndLeavesNothing) {
  ASSERT_TRUE(media().ready());
  // Makes sure that the clip can't fit into the 16 KiB file systems used below, or the disk would
  // never fill up.
  ASSERT_GT(media().clip_size(), 32u * 1024);
  struct Case {
    const char* name;
    fs::path full;
  };
  // The disk can fill in two places: when yt-dlp writes into the scratch folder, and when the
  // finished file is copied out of it. Both must give the same code and message and leave nothing
  // behind.
  const Case cases[] = {
      {"the download folder (the copy from the scratch folder)", downloads_dir},
      {"the scratch folder (yt-dlp's own writes)", *core::app_temp_dir()},
  };
  int n = 0;
  for (const auto& c : cases) {
    Tmpfs small(c.full, "16k");
    if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    std::string id = start_ok("download-youtube-mp4", media().url("/media/lleno" + std::to_string(n++) + ".mp4"));
    Json done = wait_final(id, 120);
    EXPECT_EQ(done["status"], "failed") << c.name << done.dump();
    EXPECT_EQ(done["error_code"], "DOWNLOAD_DISK_FULL") << c.name;
    EXPECT_EQ(done["error_message"], "No hay espacio suficiente en el disco.") << c.name;
    EXPECT_TRUE(files_in(downloads_dir).empty()) << c.name;
    EXPECT_TRUE(scratch_left().empty()) << c.name;
  }
}

TEST_F(Downloads, TwoVideosOfOnePageAreTwoEntriesAndTwoFiles) {
  ASSERT_TRUE(media().ready());
  auto list = run("probe_media_url", {{"url", media().url("/playlist")}});
  ASSERT_TRUE(list.ok) << list.error();
  std::vector<std::string> urls;
  for (auto& e : list.value["playlist_entries"]) urls.push_back(e["url"]);
  // The addresses come back complete and in the order of the page, not sorted, so the first entry
  // is the first video shown there.
  EXPECT_EQ(urls, (std::vector<std::string>{media().url("/media/uno.mp4"), media().url("/media/dos.mp4")}));
  std::vector<std::string> ids;
  for (auto& url : urls) ids.push_back(start_ok("download-youtube-mp4", url));
  for (auto& id : ids) EXPECT_EQ(wait_final(id)["status"], "completed") << id;
  EXPECT_EQ(files_in(downloads_dir), (std::vector<std::string>{"dos.mp4", "uno.mp4"}));
}

TEST_F(Downloads, APickedCookiesFileKeepsOnlyInstagramAndFacebook) {
  // The hosts try the edges of the rule: a subdomain and an `#HttpOnly_` line, which begins like a
  // comment but is a cookie, are kept, while a host that merely contains "instagram.com" before
  // another ending is dropped.
  const std::string picked_text =
      "# Netscape HTTP Cookie File\n"
      ".bank.example\tTRUE\t/\tTRUE\t0\tSESSION\tbank-secret\n"
      "mail.example\tFALSE\t/\tTRUE\t0\tSID\tmail-secret\n"
      ".instagram.com\tTRUE\t/\tTRUE\t0\tsessionid\tabc\n"
      "#HttpOnly_.facebook.com\tTRUE\t/\tTRUE\t0\txs\tfb\n"
      ".instagram.com.evil.example\tTRUE\t/\tTRUE\t0\tx\tevil-secret\n"
      "www.facebook.com\tFALSE\t/\tTRUE\t0\tc_user\t1\n";
  fs::path chosen = home.root() / "todas.txt";
  std::ofstream(chosen) << picked_text;
  host.queue_dialog_answer({chosen.string()});
  auto picked = run("pick_media_cookies_file");
  ASSERT_TRUE(picked.ok) << picked.error();
  fs::path stored = picked.value["path"].get<std::string>();
  EXPECT_EQ(core::read_whole_file(stored).value(),
            "# Netscape HTTP Cookie File\n.instagram.com\tTRUE\t/\tTRUE\t0\tsessionid\tabc\n"
            "#HttpOnly_.facebook.com\tTRUE\t/\tTRUE\t0\txs\tfb\nwww.facebook.com\tFALSE\t/\tTRUE\t0\tc_user\t1\n");

  // A file stored whole before: each run's private copy still holds only the two sites.
  ASSERT_TRUE(core::write_file_atomic(stored, picked_text, 0600).has_value());
  fs::path seen = home.root() / "seen.txt";
  home.set_env("FAKE_YTDLP_COOKIES_SEEN", seen.string());
  use_fake_ytdlp(Json::array({
      {{"when", {"--skip-download", "--cookies"}}, {"stdout", {R"({"title":"Reel"})"}}},
      {{"when", {"--newline", "--cookies"}}, {"files", {{"media.mp4", 100}}}},
  }));
  std::string id = start_ok("download-instagram-mp4", "https://www.instagram.com/p/ABC/");
  EXPECT_EQ(wait_final(id)["status"], "completed");
  std::string given = core::read_whole_file(seen).value_or("");
  EXPECT_NE(given.find("sessionid\tabc"), std::string::npos);
  // Each value that must be dropped contains the word "secret" and none that is kept does, so one
  // search covers all three foreign hosts.
  EXPECT_EQ(given.find("secret"), std::string::npos) << given;
}

}  // namespace
}  // namespace lumanto
