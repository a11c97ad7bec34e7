#include "app/bootstrap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <fstream>

#include "app/connectivity.h"
#include "core/database.h"
#include "core/folders.h"
#include "core/temp_journal.h"
#include "core/atomic_file.h"
#include "support/dispatch_fixture.h"

namespace lumanto {
namespace {

using Clock = std::chrono::steady_clock;

class Bootstrap : public ::testing::Test, protected testkit::DispatchFixture {
 protected:
  // Waits for the splash window's close, the last thing start-up does.
  bool wait_until_revealed(int timeout_ms = 5000) {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < until) {
      auto calls = host.window_calls();
      if (!calls.empty() && calls.back() == "close:splash") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(Bootstrap, StepsInOrderThenTheMainWindowAfterTheSplashMinimum) {
  EXPECT_EQ(run("get_bootstrap_progress").value.dump(), R"({"stage":"starting","percent":0,"label":""})");
  const auto start = Clock::now();
  state.bootstrap->run(host, runtime);
  ASSERT_TRUE(wait_until_revealed());
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1600));
  EXPECT_LT(elapsed, std::chrono::milliseconds(2600));

  std::vector<std::string> seen;
  for (const auto& e : host.events_named(app::kBootstrapProgressEvent)) seen.push_back(e.payload.dump());
  const std::vector<std::string> expected = {
      R"({"stage":"starting","percent":8,"label":"Iniciando Lumanto…"})",
      R"({"stage":"filesystem","percent":18,"label":"Preparando carpetas…"})",
      R"({"stage":"database","percent":34,"label":"Abriendo base local…"})",
      R"({"stage":"settings","percent":48,"label":"Cargando preferencias…"})",
      R"({"stage":"connectivity","percent":62,"label":"Comprobando conexión…"})",
      R"({"stage":"ready","percent":100,"label":"Listo"})",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(host.window_calls(), (std::vector<std::string>{"set_title:main:Lumanto", "maximize:main", "show:main",
                                                            "focus:main", "close:splash"}));
  EXPECT_EQ(run("get_bootstrap_progress").value.dump(), expected.back());

  // The work of the steps happened: folders, database, default settings.
  EXPECT_TRUE(std::filesystem::is_directory(home.data() / "Lumanto" / "components"));
  auto db = core::open_database();
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->table_exists("download_jobs"));
  auto st = db->prepare("SELECT COUNT(*) FROM settings WHERE key = 'app_settings_v1'");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->int64(0), 1);
  EXPECT_TRUE(host.wait_for(app::kConnectivityChangedEvent, 1));
}

// Temps a killed run left go at start-up, beside the first screen, and the
// temps of this instance stay.
TEST_F(Bootstrap, StartUpSweepsTheTempsOfEndedInstancesOnly) {
  namespace fs = std::filesystem;
  fs::path journal = home.data() / "Lumanto" / "temp-journal";
  fs::create_directories(journal);
  fs::path left = home.root() / ".lm-leftover";
  std::ofstream(left) << "half";
  std::ofstream(journal / "gonegonegonegone-aaaaaaaa") << "lumanto temp journal 1\n" << left.native() << "\nend\n";
  auto mine = core::TempBatch::reserve({home.root() / "out.pdf"});
  ASSERT_TRUE(mine.has_value());
  auto fd = mine->open(0);
  ASSERT_TRUE(fd.has_value());
  ::close(*fd);

  state.bootstrap->run(host, runtime);
  ASSERT_TRUE(wait_until_revealed());
  runtime.shutdown();  // the sweep is done once the pools are
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(mine->temps()[0]));
  EXPECT_EQ(std::distance(fs::directory_iterator(journal), fs::directory_iterator()), 1);
  mine->close();
}

// A second start while the first is under way: the first one's steps last
// past the splash minimum, long enough for a second run to have shown its own.
TEST_F(Bootstrap, RunsOncePerProcess) {
  state.bootstrap->run(host, runtime);
  ASSERT_TRUE(host.wait_for(app::kBootstrapProgressEvent, 1));
  state.bootstrap->run(host, runtime);
  ASSERT_TRUE(wait_until_revealed());
  std::vector<std::string> stages;
  for (const auto& e : host.events_named(app::kBootstrapProgressEvent)) stages.push_back(e.payload["stage"]);
  EXPECT_EQ(stages, (std::vector<std::string>{"starting", "filesystem", "database", "settings", "connectivity", "ready"}));
  EXPECT_EQ(host.window_calls(), (std::vector<std::string>{"set_title:main:Lumanto", "maximize:main", "show:main",
                                                            "focus:main", "close:splash"}));
}

TEST_F(Bootstrap, LiveDownloadsOfAnEarlierRunBecomeInterrupted) {
  {
    auto db = core::open_database();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(
        "INSERT INTO download_jobs(id, tool_slug, kind, display_title, status, created_at, error_code, finished_at, revision) VALUES"
        "('a', 's', 'video', 'A', 'downloading', 1, NULL, NULL, 2),"
        "('b', 's', 'video', 'B', 'paused', 1, 'NETWORK', 77, 0),"
        "('c', 's', 'video', 'C', 'completed', 1, NULL, 50, 4),"
        "('d', 's', 'video', 'D', 'interrupted', 1, 'DOWNLOAD_INTERRUPTED', 60, 1)"));
  }
  state.bootstrap->run(host, runtime);
  ASSERT_TRUE(wait_until_revealed());
  auto db = core::open_database();
  auto st = db->prepare(
      "SELECT id, status, error_code, error_message, finished_at IS NOT NULL, revision, updated_at > 0 "
      "FROM download_jobs ORDER BY id");
  std::vector<std::string> rows;
  while (*st->step())
    rows.push_back(st->text(0) + "|" + st->text(1) + "|" + st->text(2) + "|" + st->text(3) + "|" +
                   std::to_string(st->int64(4)) + "|" + std::to_string(st->int64(5)) + "|" +
                   std::to_string(st->int64(6)));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "a|interrupted|DOWNLOAD_INTERRUPTED|Interrumpido al cerrar Lumanto|1|3|1",
                      "b|interrupted|NETWORK|Interrumpido al cerrar Lumanto|1|1|1",
                      "c|completed|||1|4|0",
                      "d|interrupted|DOWNLOAD_INTERRUPTED||1|1|0",
                  }));
}

// What a killed run left for each job, and what the next start removes: only
// the empty file the job reserved under the name its row still holds.
TEST_F(Bootstrap, TheNextStartRemovesWhatKilledDownloadsLeft) {
  namespace fs = std::filesystem;
  fs::path folder = home.root() / "Descargas";
  fs::create_directories(folder);
  fs::path temp = *core::app_temp_dir();
  fs::path victim = home.root() / "victim.txt";
  std::ofstream(victim) << "mine";
  struct Case {
    std::string id, status, name;  // name: the row's, empty when the row never got it
    std::string content;   // of the file at the noted path ("" = empty)
    bool link = false;     // the noted path is a link to the victim
    std::string noted;     // the name in the note, when not `name` (a name taken again for another extension)
    bool removed;
    bool replaced = false;  // the reservation was put back by another empty file of the same name
  };
  const Case cases[] = {
      {"11111111-1111-4111-8111-111111111111", "downloading", "empty.mp4", "", false, "", true},
      {"22222222-2222-4222-8222-222222222222", "finalizing", "written.mp4", "video", false, "", false},
      {"33333333-3333-4333-8333-333333333333", "downloading", "linked.mp4", "", true, "", false},
      {"44444444-4444-4444-8444-444444444444", "downloading", "named.mp4", "", false, "named.mkv", true},
      {"66666666-6666-4666-8666-666666666666", "resolving_metadata", "", "", false, "unnamed.mp4", true},
      {"55555555-5555-4555-8555-555555555555", "completed", "done.mp4", "", false, "", false},
      {"77777777-7777-4777-8777-777777777777", "downloading", "again.mp4", "", false, "", false, true},
  };
  {
    auto db = core::open_database();
    ASSERT_TRUE(db);
    for (const auto& c : cases) {
      fs::path file = folder / (c.noted.empty() ? c.name : c.noted);
      if (c.link)
        fs::create_symlink(victim, file);
      else
        std::ofstream(file) << c.content;
      fs::path scratch = temp / ("dl-" + c.id);
      fs::create_directories(scratch);
      std::ofstream(scratch / "media.mp4.part") << "partial";
      // The note names the reservation by its device and inode, then its path.
      struct stat st {};
      ASSERT_EQ(::lstat(file.c_str(), &st), 0);
      std::ofstream(scratch / ".reservation") << st.st_dev << ' ' << st.st_ino << '\n' << file.string();
      if (c.replaced) {
        fs::path aside = folder / "aside";
        std::ofstream(aside) << "";
        fs::rename(aside, file);
      }
      ASSERT_TRUE(db->exec("INSERT INTO download_jobs(id, tool_slug, kind, display_title, status, created_at, "
                           "final_filename, revision) VALUES ('" + c.id + "', 's', 'video', 'T', '" + c.status +
                           "', 1, " + (c.name.empty() ? std::string("NULL") : "'" + c.name + "'") + ", 1)"));
    }
  }
  state.bootstrap->run(host, runtime);
  ASSERT_TRUE(wait_until_revealed());
  auto db = core::open_database();
  for (const auto& c : cases) {
    fs::path file = folder / (c.noted.empty() ? c.name : c.noted);
    std::error_code ec;
    EXPECT_EQ(!fs::exists(fs::symlink_status(file, ec)), c.removed) << c.id;
    // Every job marked interrupted loses its scratch folder; a finished one keeps what it had.
    EXPECT_EQ(fs::exists(temp / ("dl-" + c.id)), c.status == "completed") << c.id;
    auto st = db->prepare("SELECT status, final_filename FROM download_jobs WHERE id = '" + c.id + "'");
    ASSERT_TRUE(*st->step());
    if (c.status != "completed") {
      EXPECT_EQ(st->text(0), "interrupted") << c.id;
      EXPECT_FALSE(st->opt_text(1).has_value()) << c.id;
    }
  }
  EXPECT_EQ(*core::read_whole_file(victim), "mine");
}

TEST_F(Bootstrap, AFailingDatabaseStopsNothing) {
  std::filesystem::create_directories(home.config());
  std::ofstream(home.config() / "Lumanto") << "a file where the data folder should be";
  state.bootstrap->run(host, runtime);
  ASSERT_TRUE(wait_until_revealed());
  EXPECT_EQ(host.events_named(app::kBootstrapProgressEvent).size(), 6u);
  EXPECT_EQ(host.window_calls().size(), 5u);
}

TEST_F(Bootstrap, MissingWindowsAreSkipped) {
  host.windows.clear();
  state.bootstrap->run(host, runtime);
  ASSERT_TRUE(host.wait_for(app::kBootstrapProgressEvent, 6, 5000));
  // The splash is the last window start-up asks about.
  ASSERT_TRUE(host.wait_for_window_question("splash", 1, 10000));
  EXPECT_TRUE(host.window_calls().empty());
}

}  // namespace
}  // namespace lumanto
