// Media downloads, each figure beside its peer or floor from the same run:
//  - a 200 MB file from 127.0.0.1 through a download job (metadata probe, the
//    yt-dlp run, the move into Downloads, until its completion is announced)
//    against the same two yt-dlp runs started by hand, and against its floor,
//    the same two runs through the program's runner without the job; the
//    argv and variables of both are the ones a job was seen to start;
//  - the host's CPU (yt-dlp and FFmpeg are children and don't count) and its
//    memory growth while two throttled downloads run at once;
//  - list_download_jobs over 1,000 stored rows against the bare read of the
//    same rows.
// The media server runs in a child process, so its work is not the host's.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "components/components.h"
#include "core/database.h"
#include "core/process.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "downloads/downloads.h"
#include "lib/figure.h"
#include "program/wiring.h"
#include "support/call.h"
#include "support/temp_home.h"
#include "support/test_peer.h"

namespace fs = std::filesystem;
using namespace lumanto;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The benchmark's peer is loopback; the network picture says online.
const core::NetworkView kOnline{"online", true};

constexpr std::size_t kBig = 200u * 1024 * 1024;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Sends every event through its JSON text, as the bridge does, and keeps only
// the last word of each job, which ends the wait for it.
class NullHost : public core::Host {
 public:
  void emit(std::string_view event, const Json& payload) override {
    bytes += payload.dump().size();
    if (event != downloads::kDownloadCompletedEvent && event != downloads::kDownloadFailedEvent &&
        event != downloads::kDownloadCancelledEvent)
      return;
    {
      std::lock_guard lock(ended_mutex_);
      ended_.emplace(payload.value("id", ""), payload);
    }
    ended_changed_.notify_all();
  }
  // The job's JSON as its end was announced.
  Json wait_for_end(const std::string& id) {
    std::unique_lock lock(ended_mutex_);
    ended_changed_.wait(lock, [&] { return ended_.count(id) != 0; });
    Json last = std::move(ended_.at(id));
    ended_.erase(id);
    return last;
  }
  bool window_exists(std::string_view) override { return true; }
  core::Result<void> window_show(std::string_view) override { return {}; }
  core::Result<void> window_hide(std::string_view) override { return {}; }
  core::Result<void> window_focus(std::string_view) override { return {}; }
  core::Result<void> window_unminimize(std::string_view) override { return {}; }
  core::Result<void> window_maximize(std::string_view) override { return {}; }
  core::Result<void> window_set_title(std::string_view, std::string_view) override { return {}; }
  core::Result<void> window_close(std::string_view) override { return {}; }
  void exit(int) override {}
  std::vector<std::string> show_file_dialog(const core::DialogRequest&) override { return {}; }
  core::Result<void> open_uri(std::string_view) override { return {}; }
  std::atomic<std::size_t> bytes{0};

 private:
  std::mutex ended_mutex_;
  std::condition_variable ended_changed_;
  std::map<std::string, Json> ended_;
};

// The media server in a child: /big.mp4 as fast as it goes, /slow<N>.mp4 at
// about 8 MB/s. Answers the port through a pipe.
pid_t start_server(int& port) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    httplib::Server server;
    static const std::string chunk(256 * 1024, '\0');
    auto serve = [](bool slow) {
      return [slow](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kBig, "video/mp4", [slow](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          std::size_t n = std::min(chunk.size(), kBig - offset);
          if (slow) std::this_thread::sleep_for(32ms);
          return sink.write(chunk.data(), n);
        });
      };
    };
    server.Get("/big.mp4", serve(false));
    server.Get(R"(/slow\d\.mp4)", serve(true));
    int p = server.bind_to_any_port("127.0.0.1");
    if (::write(fds[1], &p, sizeof p) != sizeof p) ::_exit(1);
    ::close(fds[1]);
    server.listen_after_bind();
    ::_exit(0);
  }
  ::close(fds[1]);
  if (::read(fds[0], &port, sizeof port) != sizeof port) port = 0;
  ::close(fds[0]);
  return pid;
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double rss_mib() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int run_shell(const std::string& command) { return std::system(command.c_str()); }

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Bench {
  testkit::TempHome home;
  NullHost host;
  core::Runtime runtime{8, 8};
  program::ProgramState state{runtime};
  commands::Dispatcher dispatcher{program::build_command_table(state), host, runtime};

  // Starts a job and waits for its end to be announced; the job's JSON then.
  Json download(const std::string& url) {
    downloads::StartMediaDownloadRequest request{"download-youtube-mp4", url, std::nullopt, std::nullopt};
    auto job = downloads::create_download_job(state.downloads, host, runtime, request, kOnline);
    if (!job) return Json(downloads::download_error_code_text(job.error()));
    return host.wait_for_end(job->id);
  }
};

// One yt-dlp run as a job starts it: its arguments and the variables it sets
// beyond the ones it inherits.
struct YtDlpRun {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

// The probe and the download of one job, as started: yt-dlp is set to a
// stand-in that notes its argv and environment and hands over to `ytdlp`.
std::vector<YtDlpRun> record_job_runs(Bench& b, const fs::path& ytdlp, const std::string& url) {
  const fs::path dir = b.home.root() / "recorder";
  const fs::path log = dir / "runs.jsonl";
  fs::create_directories(dir);
  const fs::path recorder = dir / "yt-dlp";
  std::ofstream(recorder) << "#!/usr/bin/python3\n"
                             "import json, os, sys\n"
                             "with open(" << Json(log.string()).dump() << ", 'a') as log:\n"
                             "    log.write(json.dumps({'args': sys.argv[1:], 'env': dict(os.environ)}) + '\\n')\n"
                             "os.execv(" << Json(ytdlp.string()).dump() << ", [" << Json(ytdlp.string()).dump()
                          << "] + sys.argv[1:])\n";
  fs::permissions(recorder, fs::perms::owner_all);
  auto set_ytdlp = [](const std::string& path) {
    auto settings = core::load_app_settings();
    if (!settings) return false;
    settings->ytdlp_path = path;
    return core::save_app_settings(*settings).has_value();
  };
  Json done = set_ytdlp(recorder.string()) ? b.download(url) : Json("settings not saved");
  if (!set_ytdlp("") || done.value("status", "") != "completed") {
    std::printf("recorded download failed: %s\n", done.dump().c_str());
    std::exit(1);
  }
  fs::remove(done["output_path"].get<std::string>());
  std::vector<YtDlpRun> runs;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    Json j = Json::parse(line);
    YtDlpRun run{j["args"].get<std::vector<std::string>>(), {}};
    // The features check (--help) is asked once per executable, not per job.
    if (std::find(run.args.begin(), run.args.end(), "--help") != run.args.end()) continue;
    for (auto& [name, value] : j["env"].items()) {
      const char* ours = std::getenv(name.c_str());
      if (!name.starts_with("LUMANTO_RUN") && (ours == nullptr || value.get<std::string>() != ours))
        run.env[name] = value.get<std::string>();
    }
    runs.push_back(std::move(run));
  }
  if (runs.size() != 2) {
    std::printf("expected a probe and a download, saw %zu runs\n", runs.size());
    std::exit(1);
  }
  return runs;
}

// The run writing into `folder` instead of the job's scratch folder.
YtDlpRun into_folder(YtDlpRun run, const fs::path& folder) {
  for (std::size_t i = 0; i + 1 < run.args.size(); ++i) {
    if (run.args[i] != "-o") continue;
    std::string& out = run.args[i + 1];
    out = (folder / out.substr(out.rfind('/') + 1)).string();
  }
  return run;
}

void big_download(Bench& b, const std::string& base) {
  constexpr int kRuns = 15;
  std::vector<double> ours, theirs, floors;
  const std::string url = base + "/big.mp4";
  auto found = components::verify_component(components::ComponentId::of(components::ComponentId::Kind::YtDlp));
  if (!found) {
    std::printf("yt-dlp not found: %s\n", found.error().display().c_str());
    std::exit(1);
  }
  const fs::path ytdlp = found->executable_path;
  const std::vector<YtDlpRun> runs = record_job_runs(b, ytdlp, url);
  const fs::path hand = b.home.root() / "by-hand";
  const std::vector<YtDlpRun> hand_runs{runs[0], into_folder(runs[1], hand)};
  const fs::path runner = b.home.root() / "runner";
  const std::vector<YtDlpRun> runner_runs{runs[0], into_folder(runs[1], runner)};
  // Each run's file goes as soon as it is timed, as the job's does: a 200 MB
  // file left dirty in the page cache would be written back during the next
  // run, whichever kind that is.
  auto timed_into = [](const fs::path& dir, auto&& run) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto t0 = Clock::now();
    run();
    double ms = ms_since(t0);
    fs::remove_all(dir);
    return ms;
  };

  auto by_program = [&] {
    auto t0 = Clock::now();
    Json done = b.download(url);
    double ms = ms_since(t0);
    if (done.value("status", "") != "completed") {
      std::printf("download failed: %s\n", done.dump().c_str());
      std::exit(1);
    }
    fs::remove(done["output_path"].get<std::string>());
    return ms;
  };
  // The same two runs by hand, through a shell, output to /dev/null.
  auto by_hand = [&] {
    return timed_into(hand, [&] {
      for (const auto& run : hand_runs) {
        std::string command;
        for (const auto& [name, value] : run.env) command += name + "=" + quote(value) + " ";
        command += quote(ytdlp.string());
        for (const auto& a : run.args) command += " " + quote(a);
        if (run_shell(command + " > /dev/null 2>&1") != 0) {
          std::printf("yt-dlp by hand failed: %s\n", command.c_str());
          std::exit(1);
        }
      }
    });
  };
  // The floor: the same two runs through the runner, the probe's output kept
  // as the job keeps it, without the job around them.
  auto by_runner = [&] {
    return timed_into(runner, [&] {
      for (std::size_t i = 0; i < runner_runs.size(); ++i) {
        core::ProcessOptions options{.program = ytdlp, .args = runner_runs[i].args, .env = runner_runs[i].env};
        if (i == 1) options.capture_limit = 0;
        auto r = core::run_process(options);
        if (!r || !r->success()) {
          std::printf("yt-dlp through the runner failed\n");
          std::exit(1);
        }
      }
    });
  };
  // One of each first, uncounted: the program asks yt-dlp once what it offers.
  by_program();
  by_hand();
  by_runner();
  for (int i = 0; i < kRuns; ++i) {
    // In turns, each first as often, so none always meets a warmer cache.
    for (int k = 0; k < 3; ++k) {
      switch ((i + k) % 3) {
        case 0: ours.push_back(by_program()); break;
        case 1: theirs.push_back(by_hand()); break;
        default: floors.push_back(by_runner()); break;
      }
    }
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  std::sort(floors.begin(), floors.end());
  double o = ours[kRuns / 2], t = theirs[kRuns / 2], f = floors[kRuns / 2];
  std::printf(
      "200 MB loopback download: median %.0f ms (yt-dlp by hand, probe + download: %.0f ms) = %.3fx; "
      "floor, the same runs through the runner: %.0f ms = %.3fx\n",
      o, t, o / t, f, o / f);
  bench::record_figure({.what = "200 MB loopback download", .value = o, .unit = "ms", .target = "<=1.05x",
                        .peer = "the same yt-dlp runs by hand", .peer_value = t});
  bench::record_figure({.what = "200 MB loopback download beside its floor", .value = o, .unit = "ms",
                        .target = "", .peer = "the same yt-dlp runs through the runner", .peer_value = f,
                        .floor = true});
}

// After the big download, so the code paths and first allocations are in place.
void two_at_once(Bench& b, const std::string& base) {
  double rss0 = rss_mib();
  double cpu0 = cpu_seconds();
  auto t0 = Clock::now();
  std::vector<std::string> ids;
  for (int i = 1; i <= 2; ++i) {
    downloads::StartMediaDownloadRequest request{"download-youtube-mp4", base + "/slow" + std::to_string(i) + ".mp4",
                                                 std::nullopt, std::nullopt};
    auto job = downloads::create_download_job(b.state.downloads, b.host, b.runtime, request, kOnline);
    if (job) ids.push_back(job->id);
  }
  double rss_peak = rss0;
  for (auto& id : ids) {
    for (;;) {
      auto now = downloads::download_job_snapshot(*b.state.downloads, id);
      rss_peak = std::max(rss_peak, rss_mib());
      if (now && downloads::is_terminal(now->status)) break;
      std::this_thread::sleep_for(100ms);
    }
  }
  double wall = ms_since(t0) / 1000.0;
  double cpu = cpu_seconds() - cpu0;
  double pct = 100.0 * cpu / wall;
  double growth = rss_peak - rss0;
  std::printf("two downloads at once (%.1f s): host CPU %.2f %% of one core, memory growth %.1f MiB\n", wall, pct, growth);
  bench::record_figure({.what = "host CPU while two downloads run", .value = pct, .unit = "%", .target = "<2"});
  bench::record_figure({.what = "host memory growth while two downloads run", .value = growth, .unit = "MiB", .target = "<10"});
}

void list_jobs(Bench& b) {
  {
    auto db = core::open_database();
    (void)db->exec("BEGIN");
    auto st = db->prepare(
        "INSERT INTO download_jobs (id, tool_slug, kind, display_title, status, progress, created_at, revision, "
        "updated_at, final_filename, source_url, output_path) VALUES (?1, 'download-youtube-mp4', 'media_video', ?2, "
        "'completed', 100, ?3, 7, ?3, ?2, 'https://www.youtube.com/watch?v=abc', '/home/u/Downloads/x.mp4')");
    for (int i = 0; i < 1000; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", i, i);
      st->reset();
      st->bind(1, std::string(id)).bind(2, "Video número " + std::to_string(i)).bind(3, std::int64_t{1700000000} + i);
      (void)st->run();
    }
    (void)db->exec("COMMIT");
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> ours, floor;
  for (int i = 0; i < 51; ++i) {
    auto t0 = Clock::now();
    auto r = testkit::call(b.dispatcher, "list_download_jobs");
    ours.push_back(ms_since(t0));
    if (!r.ok || r.value.size() != 20) std::exit(1);
    t0 = Clock::now();
    auto db = core::open_database();
    auto st = db->prepare(
        "SELECT id, tool_slug, kind, display_title, source_title, status, progress, downloaded_bytes, total_bytes, "
        "output_path, created_at, started_at, finished_at, error_code, error_message, phase_label, "
        "COALESCE(revision, 0), COALESCE(updated_at, created_at), final_filename, source_url FROM download_jobs "
        "ORDER BY COALESCE(updated_at, created_at) DESC LIMIT 20");
    std::size_t n = 0;
    while (st->step().value_or(false)) n += st->text(0).size();
    floor.push_back(ms_since(t0));
  }
  double o = median(ours), f = median(floor);
  std::printf("list_download_jobs over 1,000 stored rows: median %.3f ms (the bare read: %.3f ms)\n", o, f);
  bench::record_figure({.what = "list_download_jobs, 1,000 stored rows (median)", .value = o, .unit = "ms",
                        .target = "<20", .peer = "the bare read of the rows", .peer_value = f, .floor = true});
}

}  // namespace

int main() {
  int port = 0;
  pid_t server = start_server(port);
  if (server <= 0 || port == 0) return 1;
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  {
    Bench b;
    big_download(b, base);
    two_at_once(b, base);
    list_jobs(b);
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return 0;
}
