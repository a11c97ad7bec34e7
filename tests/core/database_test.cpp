/*
 * Checks how core::open_database brings a SQLite file up to the current schema, and when it may
 * hand out a connection it kept. The tests start with a TempHome, because the database path is
 * derived from the home in force. Many then prepare a file through a raw Database::open, which
 * applies no migrations, and let that handle go out of scope before calling open_database. The
 * outcome is read back from schema_migrations, the table list and the column order.
 */
#include "core/database.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/folders.h"
#include "support/temp_home.h"

namespace lumanto {
namespace {

using core::sqlite::Database;

// Dereferences the folder result unchecked, so it needs a home that has a data directory.
std::filesystem::path db_file() { return *core::roaming_data_dir() / core::kDatabaseFileName; }

struct VersionRow {
  std::int64_t version, applied_at;
};

// Sorted by version, so with no gaps rows[i] holds version i + 1.
std::vector<VersionRow> versions(Database& db) {
  std::vector<VersionRow> out;
  auto st = db.prepare("SELECT version, applied_at FROM schema_migrations ORDER BY version");
  while (*st->step()) out.push_back({st->int64(0), st->int64(1)});
  return out;
}

std::vector<std::string> columns(Database& db, const std::string& table) {
  std::vector<std::string> out;
  auto st = db.prepare("SELECT name FROM pragma_table_info(?1)");
  st->bind(1, table);
  while (*st->step()) out.push_back(st->text(0));
  return out;
}

std::int64_t count(Database& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(*st->step());
  return st->int64(0);
}

TEST(Database, NewFileGetsEveryMigrationWithOneTime) {
  testkit::TempHome home;
  auto db = core::open_database();
  ASSERT_TRUE(db) << db.error().display();
  auto rows = versions(*db);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(core::kLatestSchemaVersion));
  for (int i = 0; i < core::kLatestSchemaVersion; ++i) {
    EXPECT_EQ(rows[i].version, i + 1);
    // One shared time shows that the migrations of a single open are stamped together, not one by
    // one.
    EXPECT_EQ(rows[i].applied_at, rows[0].applied_at);
  }
  for (const char* t : {"settings", "jobs", "components_installed", "components_jobs", "ai_connection",
                        "pending_feedback", "download_jobs", "download_preferences"})
    EXPECT_TRUE(db->table_exists(t)) << t;
  // SQLite's automatic indexes have names starting with sqlite_autoindex, so the pattern doesn't
  // count them.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'download_jobs_%'"), 2);
  auto cols = columns(*db, "download_jobs");
  ASSERT_EQ(cols.size(), 20u);
  // Added columns land at the end of a table, so the tail shows the order in which they were
  // added. The size check above keeps end() - 4 valid.
  EXPECT_EQ(std::vector<std::string>(cols.end() - 4, cols.end()),
            (std::vector<std::string>{"revision", "updated_at", "final_filename", "source_url"}));
  EXPECT_EQ(columns(*db, "pending_feedback").back(), "sender_user_id");
  // SQLite holds this setting per connection and not in the file, so it has to be turned on for a
  // connection, not once per database.
  EXPECT_EQ(count(*db, "PRAGMA foreign_keys"), 1);
}

TEST(Database, SecondOpenChangesNothing) {
  testkit::TempHome home;
  { ASSERT_TRUE(core::open_database()); }
  auto db = core::open_database();
  ASSERT_TRUE(db);
  EXPECT_EQ(versions(*db).size(), static_cast<std::size_t>(core::kLatestSchemaVersion));
  EXPECT_EQ(count(*db, "PRAGMA foreign_keys"), 1);
}

// Connections are kept for later opens; one must never keep reading a file
// that was removed or replaced meanwhile.
TEST(Database, AnOpenAfterTheFileWasReplacedReadsTheNewFile) {
  testkit::TempHome home;
  {
    auto db = core::open_database();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("INSERT INTO settings VALUES('marker', 'old')"));
  }
  {
    auto db = core::open_database();
    ASSERT_TRUE(db);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM settings WHERE key = 'marker'"), 1);
  }
  // The handles above are closed by their scopes. On POSIX a connection still open on the removed
  // file could go on reading it, and the marker would then still be counted.
  std::filesystem::remove(db_file());
  {
    auto db = core::open_database();
    ASSERT_TRUE(db);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM settings WHERE key = 'marker'"), 0);
    EXPECT_EQ(versions(*db).size(), static_cast<std::size_t>(core::kLatestSchemaVersion)) << "a new file gets its migrations";
    // A value different from "restored" below, so the last check can tell which file was read.
    ASSERT_TRUE(db->exec("INSERT INTO settings VALUES('marker', 'second')"));
  }
  // Replaced whole by another database (a restored copy, say).
  const auto other = home.root() / "other.sqlite3";
  {
    auto raw = Database::open(other);
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->exec("CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
                          "INSERT INTO settings VALUES('marker', 'restored');"));
  }
  // The rename puts a different file under the same path, without a moment in which the path is
  // missing.
  std::filesystem::rename(other, db_file());
  auto db = core::open_database();
  ASSERT_TRUE(db);
  auto st = db->prepare("SELECT value FROM settings WHERE key = 'marker'");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->text(0), "restored");
}

TEST(Database, LegacyDatabaseIsRecordedAsVersionOne) {
  testkit::TempHome home;
  {
    auto raw = Database::open(db_file());
    ASSERT_TRUE(raw);
    // A settings table with no schema_migrations beside it is what makes this file a legacy one.
    ASSERT_TRUE(raw->exec("CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
                          "INSERT INTO settings VALUES('app_settings_v1', '{}');"));
  }
  auto db = core::open_database();
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(versions(*db).size(), static_cast<std::size_t>(core::kLatestSchemaVersion));
  // Migration 1 did not run: its other table is missing, and the row stays.
  EXPECT_FALSE(db->table_exists("jobs"));
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM settings"), 1);
  // The migrations after the first still run on a legacy file.
  EXPECT_TRUE(db->table_exists("download_jobs"));
}

TEST(Database, RunsOnlyTheMissingMigrations) {
  testkit::TempHome home;
  {
    auto raw = Database::open(db_file());
    // Versions 1 to 3 are recorded with time 10, but none of their tables exist, so a migration
    // that ran again would show.
    ASSERT_TRUE(raw->exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, applied_at INTEGER NOT NULL);"
                          "INSERT INTO schema_migrations VALUES(1, 10), (2, 10), (3, 10);"));
  }
  auto db = core::open_database();
  ASSERT_TRUE(db) << db.error().display();
  auto rows = versions(*db);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(core::kLatestSchemaVersion));
  // rows[2] is version 3 and keeps its old time; rows[3] is version 4, the first one applied by
  // this open.
  EXPECT_EQ(rows[2].applied_at, 10);
  EXPECT_NE(rows[3].applied_at, 10);
  // The recorded versions are taken at their word: missing tables don't make migration 1 run
  // again.
  EXPECT_FALSE(db->table_exists("settings"));
  EXPECT_TRUE(db->table_exists("download_jobs"));
}

TEST(Database, NewerSchemaIsLeftAlone) {
  testkit::TempHome home;
  {
    auto raw = Database::open(db_file());
    // The test needs 7 to be above kLatestSchemaVersion, so raising that constant to 7 means
    // raising this number too.
    ASSERT_TRUE(raw->exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, applied_at INTEGER NOT NULL);"
                          "INSERT INTO schema_migrations VALUES(7, 10);"));
  }
  auto db = core::open_database();
  ASSERT_TRUE(db) << db.error().display();
  // Opening succeeds, yet no version row is added and no table is created.
  EXPECT_EQ(versions(*db).size(), 1u);
  EXPECT_FALSE(db->table_exists("settings"));
}

// Puts a copy of the database file in place of it, as a new file.
void replace_with_copy(testkit::TempHome& home) {
  const auto copy = home.root() / "copy.sqlite3";
  // copy_file fails if the target exists. The rename below moves the copy away, so the helper can
  // be used again in the same home.
  std::filesystem::copy_file(db_file(), copy);
  std::filesystem::rename(copy, db_file());
}

TEST(Database, HalfAppliedColumnMigrationIsCompleted) {
  testkit::TempHome home;
  {
    // An older build added two of the four columns, then failed before it
    // recorded the version.
    auto first = core::open_database();
    ASSERT_TRUE(first);
    // With versions 5 and up forgotten, those migrations run again while revision and updated_at
    // are still there. Adding these two blindly would fail with a duplicate column, so the
    // existing ones have to be skipped.
    ASSERT_TRUE(first->exec("DELETE FROM schema_migrations WHERE version >= 5;"
                            "ALTER TABLE download_jobs DROP COLUMN final_filename;"
                            "ALTER TABLE download_jobs DROP COLUMN source_url;"));
  }
  // This build finds that file when it starts.
  replace_with_copy(home);
  auto db = core::open_database();
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(versions(*db).size(), static_cast<std::size_t>(core::kLatestSchemaVersion));
  auto cols = columns(*db, "download_jobs");
  // The completed table must end in the same column order as a new one.
  EXPECT_EQ(std::vector<std::string>(cols.end() - 4, cols.end()),
            (std::vector<std::string>{"revision", "updated_at", "final_filename", "source_url"}));
}

// A connection handed out again was brought up to date when it was opened and
// is not checked again; a connection to a new file is.
TEST(Database, OnlyANewConnectionRunsTheMigrations) {
  testkit::TempHome home;
  {
    auto db = core::open_database();
    ASSERT_TRUE(db);
    // Only a test changes the schema behind a kept connection.
    ASSERT_TRUE(db->exec("DELETE FROM schema_migrations WHERE version >= 5; PRAGMA foreign_keys = OFF;"));
  }
  {
    auto db = core::open_database();
    ASSERT_TRUE(db);
    // Versions 1 to 4 remain, so the kept connection did not run the migrations again. Foreign
    // keys, switched off in the block above, are nonetheless on again.
    EXPECT_EQ(versions(*db).size(), 4u);
    EXPECT_EQ(count(*db, "PRAGMA foreign_keys"), 1) << "a kept connection still enforces foreign keys";
  }
  // Same content under a new file identity, which is enough to bring the migrations back.
  replace_with_copy(home);
  auto db = core::open_database();
  ASSERT_TRUE(db);
  EXPECT_EQ(versions(*db).size(), static_cast<std::size_t>(core::kLatestSchemaVersion));
  EXPECT_EQ(count(*db, "PRAGMA foreign_keys"), 1);
}

TEST(Database, FailedMigrationLeavesNothingBehind) {
  testkit::TempHome home;
  {
    auto raw = Database::open(db_file());
    // A table in the way of migration 4's first index makes it fail after
    // its first statement.
    ASSERT_TRUE(raw->exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, applied_at INTEGER NOT NULL);"
                          "INSERT INTO schema_migrations VALUES(1, 1), (2, 1), (3, 1);"
                          "CREATE TABLE download_jobs_created_idx (x);"));
  }
  auto db = core::open_database();
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().display(), "Database: there is already a table named download_jobs_created_idx");
  // Opened raw, because open_database would run into the same obstacle again.
  auto raw = Database::open(db_file());
  // The table made by the failed migration's first statement is gone, so the migration was rolled
  // back as a whole.
  EXPECT_FALSE(raw->table_exists("download_jobs"));
  EXPECT_EQ(versions(*raw).size(), 3u);
}

TEST(Database, MissingDataFolderPassesThrough) {
  testkit::TempHome home;
  home.set_env("HOME", std::nullopt);
  auto db = core::open_database();
  ASSERT_FALSE(db);
  // The folder error arrives as it is, without the "Database: " prefix that SQLite errors get.
  EXPECT_EQ(db.error().display(), "No data directory");
}

}  // namespace
}  // namespace lumanto
