#include "core/database.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/folders.h"

namespace lumanto::core {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMigration1 = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS jobs (
  job_id TEXT PRIMARY KEY NOT NULL,
  tool_slug TEXT NOT NULL,
  status TEXT NOT NULL,
  progress REAL NOT NULL DEFAULT 0,
  message TEXT NOT NULL DEFAULT '',
  started_at INTEGER,
  finished_at INTEGER,
  output_paths TEXT,
  error TEXT
);
)sql";

constexpr const char* kMigration2 = R"sql(
CREATE TABLE IF NOT EXISTS components_installed (
  component_id TEXT PRIMARY KEY NOT NULL,
  version TEXT NOT NULL,
  installation_path TEXT NOT NULL,
  executable_path TEXT,
  installed_at INTEGER NOT NULL,
  last_verified_at INTEGER,
  sha256 TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL,
  health TEXT NOT NULL DEFAULT 'unknown',
  channel TEXT NOT NULL DEFAULT 'stable',
  active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS components_jobs (
  job_id TEXT PRIMARY KEY NOT NULL,
  component_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  status TEXT NOT NULL,
  progress REAL NOT NULL DEFAULT 0,
  message TEXT NOT NULL DEFAULT '',
  started_at INTEGER,
  finished_at INTEGER,
  error TEXT
);
CREATE TABLE IF NOT EXISTS ai_connection (
  provider TEXT PRIMARY KEY NOT NULL,
  configured INTEGER NOT NULL DEFAULT 0,
  credential_name TEXT,
  last_four TEXT,
  last_validated_at INTEGER,
  last_ok INTEGER,
  updated_at INTEGER NOT NULL
);
)sql";

constexpr const char* kMigration3 = R"sql(
CREATE TABLE IF NOT EXISTS pending_feedback (
  local_id TEXT PRIMARY KEY NOT NULL,
  payload_json TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  retry_count INTEGER NOT NULL DEFAULT 0,
  next_retry_at INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  last_error_code TEXT
);
)sql";

constexpr const char* kMigration4 = R"sql(
CREATE TABLE IF NOT EXISTS download_jobs (
  id TEXT PRIMARY KEY NOT NULL,
  tool_slug TEXT NOT NULL,
  kind TEXT NOT NULL,
  display_title TEXT NOT NULL,
  source_title TEXT,
  status TEXT NOT NULL,
  progress REAL NOT NULL DEFAULT 0,
  downloaded_bytes INTEGER,
  total_bytes INTEGER,
  output_path TEXT,
  created_at INTEGER NOT NULL,
  started_at INTEGER,
  finished_at INTEGER,
  error_code TEXT,
  error_message TEXT,
  phase_label TEXT
);
CREATE INDEX IF NOT EXISTS download_jobs_created_idx ON download_jobs(created_at DESC);
CREATE INDEX IF NOT EXISTS download_jobs_status_idx ON download_jobs(status);
CREATE TABLE IF NOT EXISTS download_preferences (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
)sql";

struct ColumnAddition {
  const char* name;
  const char* statement;
};

// Migration 5, in this order.
constexpr std::array<ColumnAddition, 4> kMigration5 = {{
    {"revision", "ALTER TABLE download_jobs ADD COLUMN revision INTEGER NOT NULL DEFAULT 0"},
    {"updated_at", "ALTER TABLE download_jobs ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0"},
    {"final_filename", "ALTER TABLE download_jobs ADD COLUMN final_filename TEXT"},
    {"source_url", "ALTER TABLE download_jobs ADD COLUMN source_url TEXT"},
}};

// Migration 6: whom a queued feedback was written by (the user id; null when
// signed out), so that it is resent under that identity only.
constexpr ColumnAddition kMigration6 = {"sender_user_id", "ALTER TABLE pending_feedback ADD COLUMN sender_user_id TEXT"};

Result<bool> has_column(sqlite::Database& db, std::string_view table, std::string_view column) {
  auto st = db.prepare("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
  if (!st) return fail(st.error());
  st->bind(1, table).bind(2, column);
  auto row = st->step();
  if (!row) return fail(row.error());
  return *row && st->int64(0) > 0;
}

Result<void> run_migration(sqlite::Database& db, int version) {
  switch (version) {
    case 1: return db.exec(kMigration1);
    case 2: return db.exec(kMigration2);
    case 3: return db.exec(kMigration3);
    case 4: return db.exec(kMigration4);
    case 5:
      // A database that an older build left with some of these columns added
      // but the version unrecorded gets only the missing ones.
      for (const auto& add : kMigration5) {
        auto present = has_column(db, "download_jobs", add.name);
        if (!present) return fail(present.error());
        if (*present) continue;
        if (auto r = db.exec(add.statement); !r) return r;
      }
      return {};
    case 6: {
      // A file whose table never came (its version recorded without it)
      // keeps working without the column.
      if (!db.table_exists("pending_feedback")) return {};
      auto present = has_column(db, "pending_feedback", kMigration6.name);
      if (!present) return fail(present.error());
      if (*present) return {};
      return db.exec(kMigration6.statement);
    }
    default: return {};
  }
}

Result<std::int64_t> current_version(sqlite::Database& db) {
  auto st = db.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  return st->int64(0);
}

// A database made before versions were recorded already holds migration 1.
Result<std::int64_t> version_with_legacy(sqlite::Database& db, std::int64_t now) {
  auto v = current_version(db);
  if (!v || *v != 0) return v;
  auto count = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='settings'");
  if (!count) return fail(count.error());
  auto row = count->step();
  if (!row) return fail(row.error());
  if (count->int64(0) == 0) return 0;
  auto insert = db.prepare("INSERT OR IGNORE INTO schema_migrations(version, applied_at) VALUES(1, ?1)");
  if (!insert) return fail(insert.error());
  insert->bind(1, now);
  if (auto r = insert->run(); !r) return fail(r.error());
  return 1;
}

Result<void> migrate(sqlite::Database& db) {
  const std::int64_t now = unix_now();
  // The common case, a current database, needs no write lock.
  auto seen = current_version(db);
  if (!seen) return fail(seen.error());
  if (*seen >= kLatestSchemaVersion) return {};

  for (int n = 1; n <= kLatestSchemaVersion; ++n) {
    bool done = false;
    auto r = db.transaction([&]() -> Result<void> {
      // Read again under the write lock: a racing open may have moved on.
      auto v = version_with_legacy(db, now);
      if (!v) return fail(v.error());
      if (*v >= kLatestSchemaVersion) done = true;
      if (n <= *v) return {};
      if (auto m = run_migration(db, n); !m) return m;
      auto record = db.prepare("INSERT INTO schema_migrations(version, applied_at) VALUES(?1, ?2)");
      if (!record) return fail(record.error());
      record->bind(1, n).bind(2, now);
      return record->run();
    });
    if (!r) return r;
    if (done) return {};
  }
  return {};
}

// Connections their callers are done with wait here for the next caller of
// the same file: opening one costs a file open and a read of the whole
// schema, more than most of the statements run on it. Each still serves one
// caller at a time. Only connections whose open brought the schema up to
// date are kept, so a kept one needs no migration check again: only this
// program writes the file, and take() never hands out a connection to a file
// that was removed or replaced since.
class IdleConnections {
 public:
  // An idle connection to `file`, or nothing. Connections to other files
  // (another home) are closed on the way.
  sqlite3* take(const std::string& file) {
    std::vector<sqlite3*> other;
    sqlite3* found = nullptr;
    {
      std::lock_guard lock(mutex_);
      while (!idle_.empty()) {
        Idle last = std::move(idle_.back());
        idle_.pop_back();
        if (last.file == file) {
          found = last.db;
          break;
        }
        other.push_back(last.db);
      }
    }
    for (sqlite3* db : other) sqlite3_close_v2(db);
    // A connection to a file since deleted or replaced would read the old one.
    if (found != nullptr) {
      int moved = 0;
      if (sqlite3_file_control(found, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0) {
        sqlite3_close_v2(found);
        found = nullptr;
      }
    }
    return found;
  }

  static void keep(sqlite3* db) { instance().put(db); }

  static IdleConnections& instance() {
    // Never destroyed: a connection may come back while the process exits.
    static IdleConnections* pool = new IdleConnections;
    return *pool;
  }

 private:
  struct Idle {
    sqlite3* db;
    std::string file;
  };
  static constexpr std::size_t kMaxIdle = 4;

  void put(sqlite3* db) {
    const char* name = sqlite3_db_filename(db, "main");
    // Only a connection left as a fresh one would be: no open transaction, no
    // statement still alive.
    if (name != nullptr && sqlite3_get_autocommit(db) != 0 && sqlite3_next_stmt(db, nullptr) == nullptr) {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back({db, name});
        return;
      }
    }
    sqlite3_close_v2(db);
  }

  std::mutex mutex_;
  std::vector<Idle> idle_;
};

}  // namespace

Result<sqlite::Database> open_database() {
  auto dir = roaming_data_path();
  if (!dir) return fail(dir.error());
  const fs::path file = *dir / kDatabaseFileName;
  if (sqlite3* idle = IdleConnections::instance().take(file.string())) {
    auto db = sqlite::Database::adopt(idle, &IdleConnections::keep);
    // Both are per connection and kept with it; set again, as they cost no
    // statement, in case a caller changed them.
    db.set_busy_timeout(kBusyTimeoutMs);
    sqlite3_db_config(idle, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    return db;
  }
  // Only a new connection needs the folder.
  if (auto r = create_dir_all(*dir); !r) return fail(r.error());
  // Closed, not kept, unless the schema comes up to date.
  auto db = sqlite::Database::open(file);
  if (!db) return db;
  db->set_busy_timeout(kBusyTimeoutMs);
  if (auto r = db->exec("PRAGMA foreign_keys = ON;"); !r) return fail(r.error());
  if (auto r = db->exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                        "version INTEGER PRIMARY KEY NOT NULL, applied_at INTEGER NOT NULL)");
      !r)
    return fail(r.error());
  if (auto r = migrate(*db); !r) return fail(r.error());
  return sqlite::Database::adopt(db->release(), &IdleConnections::keep);
}

}  // namespace lumanto::core
