/*
 * Builds the component list by merging the built-in catalog with settings, the manifest, the
 * installed rows and the running jobs, and removes an install on request. For each catalog entry a
 * running job decides the status first, then the database row, then a program found by the
 * resolver; otherwise the component counts as not installed. The jobs mutex is held while the list
 * is built, so no job is added or dropped halfway through.
 */
#include "components/listing.h"

#include "components/install_layout.h"
#include "components/installed_store.h"
#include "components/manifest.h"
#include "components/settings_paths.h"
#include "components/verifier.h"
#include "core/folders.h"
#include "core/path_rules.h"
#include "core/settings.h"

namespace lumanto::components {

namespace fs = std::filesystem;

namespace {

// A job that has not reported yet has no progress and shows as Downloading, as do phases without a
// case of their own. Failed shows only until the job leaves the map, which happens right after its
// failure is reported.
ComponentStatus status_of_phase(const std::optional<ComponentProgress>& p) {
  if (!p) return ComponentStatus::Downloading;
  switch (p->phase) {
    case InstallPhase::Verifying: return ComponentStatus::Verifying;
    case InstallPhase::Extracting:
    case InstallPhase::Installing: return ComponentStatus::Installing;
    case InstallPhase::Failed: return ComponentStatus::Failed;
    default: return ComponentStatus::Downloading;
  }
}

// True when `inner` names a folder strictly below `outer`, both resolved.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  // Paths are compared element by element, so "/data/components2" is not taken to lie in
  // "/data/components" as a text prefix test would have it.
  auto ai = a.begin(), bi = b.begin();
  for (; bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;
    if (ai == a.end() || *ai != *bi) return false;
  }
  // Something must be left over after the common part. For equal paths nothing is, so the
  // components folder itself is refused.
  for (; ai != a.end(); ++ai)
    if (!ai->empty()) return true;
  return false;
}

}  // namespace

core::Result<std::vector<ComponentInfo>> list_components(ComponentJobs& jobs) {
  auto settings = core::load_app_settings();
  if (!settings) return core::fail(settings.error());
  // manifest() locks jobs.mutex itself, so it has to be called before the lock below is taken.
  auto manifest = load_component_manifest(jobs.manifest());
  std::vector<ManifestEntry> entries;
  // A manifest that fails to load does not fail the list; entries stays empty and installed
  // components still show.
  if (manifest) entries = std::move(manifest->components);

  std::vector<ComponentInfo> out;
  std::lock_guard lock(jobs.mutex);
  for (const auto& c : builtin_component_catalog()) {
    const std::string key = component_key(c.id);
    auto row = load_installed_component(key);
    if (!row) return core::fail(row.error());
    std::optional<ResolvedComponent> resolved = resolve_with(c.id, *row, user_path_setting(c.id, *settings));
    // Points into entries, which therefore must not change during the loop.
    const ManifestEntry* entry = find_manifest_entry(entries, key);
    bool approved = manifest_entry_approved(entry);
    std::optional<std::pair<std::string, std::shared_ptr<ComponentJob>>> job;
    // The first match is enough, because start_component_job refuses a second job for the same
    // component.
    for (const auto& [id, j] : jobs.jobs)
      if (j->component_id == key) {
        job = std::pair{id, j};
        break;
      }

    ComponentInfo info;
    info.id = key;
    info.display_name = c.display_name;
    info.description = c.description;
    info.required_by = c.required_by;
    info.distribution_mode = c.distribution_mode;
    info.license_name = c.license_name;
    info.license_url = c.license_url;
    info.homepage_url = c.homepage_url;
    info.official_install_url = c.official_install_url;
    if (job) {
      auto progress = job->second->last_progress();
      // Version, path and source stay unset while a job runs, even if an older install is
      // recorded, since the job may be replacing it.
      info.status = status_of_phase(progress);
      info.health = ComponentHealth::Unknown;
      info.active_job_id = job->first;
      info.progress = progress;
    } else if (*row) {
      const InstalledComponent& r = **row;
      info.status = r.health == ComponentHealth::Unhealthy ? ComponentStatus::RepairRequired : ComponentStatus::Installed;
      info.version = r.version;
      if (r.executable_path) info.executable_path = core::lossy_path_text(*r.executable_path);
      info.source = r.source;
      info.health = r.health;
    } else if (resolved) {
      info.status = ComponentStatus::Installed;
      info.version = resolved->version;
      info.executable_path = core::lossy_path_text(resolved->executable_path);
      info.source = resolved->source;
      info.health = resolved->health;
    } else {
      // Without an approved manifest entry, a component that is detected on the system or
      // restricted in redistribution shows as LicenseRestricted. Once approved, the same component
      // shows as NotInstalled.
      bool restricted = c.distribution_mode == DistributionMode::DetectSystemInstallation || c.redistribution_restricted;
      info.status = !approved && restricted ? ComponentStatus::LicenseRestricted : ComponentStatus::NotInstalled;
      info.health = ComponentHealth::Missing;
    }
    info.installable = approved && c.distribution_mode == DistributionMode::DownloadManaged;
    info.can_install = info.installable && (info.status == ComponentStatus::NotInstalled ||
                                            info.status == ComponentStatus::LicenseRestricted ||
                                            info.status == ComponentStatus::Failed);
    info.can_repair = info.installable &&
                      (info.status == ComponentStatus::Installed || info.status == ComponentStatus::RepairRequired);
    info.can_update = false;
    // Depends on the row, not the status: a program the resolver merely found has no managed row
    // and cannot be uninstalled here.
    info.can_uninstall = *row && (*row)->source == ComponentSource::Managed;
    // The catalog's estimate wins over the manifest's package size.
    if (c.estimated_size_bytes)
      info.estimated_size_bytes = c.estimated_size_bytes;
    else if (entry != nullptr)
      info.estimated_size_bytes = entry->size_bytes;
    info.user_path = user_component_path(c.id, *settings);
    out.push_back(std::move(info));
  }
  return out;
}

core::Result<void> uninstall_component(const std::string& component_id) {
  auto id = parse_component_id(component_id);
  if (!id) return core::fail(core::AppError::validation("ID de componente inválido"));
  const std::string key = component_key(*id);
  auto row = load_installed_component(key);
  if (!row) return core::fail(row.error());
  if (*row) {
    fs::path dir = (*row)->installation_path;
    auto root = core::components_dir();
    std::error_code ec;
    // The database names the folder; only one of our own is removed.
    if (root && fs::is_directory(dir, ec) && strictly_inside(dir, *root)) remove_path_quietly(dir);
  }
  // Reached even when the folder was missing, outside the components folder or not fully removed,
  // so the record goes in each of these cases.
  return delete_installed_component(key);
}

}  // namespace lumanto::components
