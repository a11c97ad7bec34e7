/*
 * Keeps the record of installed components in SQL, one row per component id, and runs the health
 * test that refreshes that row. Every table function opens the database itself and passes a
 * failure to open or prepare back to its caller. During an install the health test comes before
 * the upsert, so its update may find no row yet; the upsert then stores the full record, health
 * included.
 */
#include "components/installed_store.h"


#include "components/health.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/path_rules.h"

namespace lumanto::components {

namespace fs = std::filesystem;

// A component without an active row is a success holding an empty optional, so callers must test
// both the result and the optional inside it.
core::Result<std::optional<InstalledComponent>> load_installed_component(const std::string& key) {
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  auto st = db->prepare(
      "SELECT component_id, version, installation_path, executable_path, installed_at, last_verified_at, sha256, "
      "source, health FROM components_installed WHERE component_id = ?1 AND active = 1");
  if (!st) return core::fail(st.error());
  st->bind(1, key);
  auto row = st->step();
  if (!row) return core::fail(row.error());
  if (!*row) return std::optional<InstalledComponent>();
  InstalledComponent c;
  // Columns are read by their position in the SELECT, counted from 0, while bind counts from 1.
  // Changing the column list means renumbering these reads.
  c.component_id = st->text(0);
  c.version = st->text(1);
  c.installation_path = fs::path(st->text(2));
  if (auto exe = st->opt_text(3)) c.executable_path = fs::path(*exe);
  c.installed_at = st->int64(4);
  c.last_verified_at = st->opt_int64(5);
  c.sha256 = st->text(6);
  c.source = parse_source(st->text(7));
  c.health = parse_health(st->text(8));
  return std::optional<InstalledComponent>(std::move(c));
}

// With no row for the key the UPDATE matches nothing and inserts nothing. It does not look at
// active, unlike the load.
core::Result<void> update_component_health(const std::string& key, ComponentHealth health, std::int64_t now) {
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  auto st = db->prepare("UPDATE components_installed SET health = ?1, last_verified_at = ?2 WHERE component_id = ?3");
  if (!st) return core::fail(st.error());
  st->bind(1, health_text(health)).bind(2, now).bind(3, key);
  return st->run();
}

// The conflict on component_id makes a new version overwrite the record of the old one, so
// versions do not pile up as rows. Setting active = 1 also brings a deactivated row back into view
// of the load.
core::Result<void> upsert_installed_component(const InstalledComponent& row) {
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  auto st = db->prepare(
      "INSERT INTO components_installed (component_id, version, installation_path, executable_path, installed_at, "
      "last_verified_at, sha256, source, health, channel, active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
      "'stable', 1) ON CONFLICT(component_id) DO UPDATE SET version = excluded.version, installation_path = "
      "excluded.installation_path, executable_path = excluded.executable_path, installed_at = excluded.installed_at, "
      "last_verified_at = excluded.last_verified_at, sha256 = excluded.sha256, source = excluded.source, health = "
      "excluded.health, active = 1");
  if (!st) return core::fail(st.error());
  std::optional<std::string> exe;
  if (row.executable_path) exe = core::lossy_path_text(*row.executable_path);
  st->bind(1, row.component_id)
      .bind(2, row.version)
      .bind(3, core::lossy_path_text(row.installation_path))
      .bind(4, exe)
      .bind(5, row.installed_at)
      .bind(6, row.last_verified_at)
      .bind(7, row.sha256)
      .bind(8, source_text(row.source))
      .bind(9, health_text(row.health));
  return st->run();
}

// Deletes the row whether or not it is active and touches no files; removing the folder is the
// caller's part.
core::Result<void> delete_installed_component(const std::string& key) {
  auto db = core::open_database();
  if (!db) return core::fail(db.error());
  auto st = db->prepare("DELETE FROM components_installed WHERE component_id = ?1");
  if (!st) return core::fail(st.error());
  st->bind(1, key);
  return st->run();
}

CResult<ComponentHealthReport> run_component_health_test(const ComponentId& id, const fs::path& executable,
                                                         bool record) {
  // A test that could not be judged returns here and leaves the recorded health as it was. An
  // unhealthy program is different: it is a successful result with healthy false, and it is
  // recorded.
  auto report = probe_component_health(id, executable);
  if (!report) return report;
  if (record) {
    // A failed update changes neither the report nor the result.
    (void)update_component_health(component_key(id),
                                  report->healthy ? ComponentHealth::Healthy : ComponentHealth::Unhealthy,
                                  core::unix_now());
  }
  return report;
}

}  // namespace lumanto::components
