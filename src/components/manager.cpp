/*
 * Runs component installs on background threads and tracks them as jobs. start_component_job
 * validates the id, registers the job in the shared map and starts a thread; that thread runs
 * install_steps, reports the outcome through the host and takes the job out of the map. Progress
 * is kept in the job for readers and sent as events at the same time. One mutex guards the job map
 * and manifest source, another the thread list, and each job guards its own progress. Cancelling
 * only sets a flag, which the download is given to watch.
 */
#include "components/manager.h"

#include <thread>

#include "components/archive.h"
#include "components/builtin_manifest.h"
#include "components/digest.h"
#include "components/downloader.h"
#include "components/health.h"
#include "components/install_layout.h"
#include "components/installed_store.h"
#include "components/manifest.h"
#include "components/nsis.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/text.h"
#include "core/uuid.h"

namespace lumanto::components {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "lumanto_desktop_lib::components::manager";

// Holds references only, so it must not outlive the host or the job; run_component_install keeps
// it on its stack while the caller holds the job.
struct Reporter {
  core::Host& host;
  ComponentJob& job;
  std::string key;
  std::string job_id;

  void operator()(InstallPhase phase, std::uint64_t downloaded, std::optional<std::uint64_t> total,
                  std::optional<float> percentage, std::string message) const {
    ComponentProgress p{key, job_id, phase, downloaded, total, percentage, std::move(message)};
    // Stored before the event goes out, so a listener that asks for the list on receiving it finds
    // this progress or newer.
    job.store_progress(p);
    host.emit(kProgressEvent, to_json(p));
  }
};

// Steps 1 to 24 of an install; the caller reports the outcome.
CResult<void> install_steps(const ManifestSource& source, const ComponentId& id, const std::string& key,
                            const std::atomic<bool>& cancel,
                            const Reporter& report) {
  report(InstallPhase::Checking, 0, std::nullopt, 0.0f, "Comprobando manifiesto…");
  auto manifest = load_component_manifest(source);
  if (!manifest) return cfail(manifest.error());
  const ManifestEntry* found = find_manifest_entry(manifest->components, key);
  if (found == nullptr)
    return cfail(ComponentError::not_installable("No hay paquete descargable confirmado para este componente"));
  const ManifestEntry entry = *found;
  // An entry may be listed before its package is approved; an empty URL or the text "PENDING" as
  // hash stops the install before anything is downloaded.
  if (entry.download_url.empty() || entry.sha256 == "PENDING")
    return cfail(ComponentError::not_installable("Descarga no aprobada aún (falta URL o hash)"));
  // The signed values become folder and file names: hold them to one plain
  // path component each before anything is created or removed.
  for (auto [what, v] : {std::pair{"Versión", std::string_view(entry.version)},
                         std::pair{"Entrypoint", std::string_view(entry.entrypoint)}})
    if (auto ok = check_path_component(what, v); !ok) return cfail(ok.error());

  std::string name = key;
  // A slash in the key would turn the file name into a path through a folder that does not exist.
  // The UUID keeps separate attempts apart: key "a/b" gives "a_b_<uuid>.part".
  std::replace(name.begin(), name.end(), '/', '_');
  name += "_" + core::uuid_v4() + ".part";
  auto local = core::local_data_dir();
  if (!local) return cfail(ComponentError::from(local.error()));
  fs::path downloads = *local / "downloads";
  std::error_code ec;
  fs::create_directories(downloads, ec);
  if (ec) return cfail(ComponentError::io(ec));
  fs::path part = downloads / name;

  report(InstallPhase::Downloading, 0, entry.size_bytes, 0.0f, "Descargando componente…");
  DownloadSpec spec;
  spec.url = entry.download_url;
  spec.part_path = part;
  spec.fallback_size = entry.size_bytes;
  // The flag goes to the download alone. The steps after it do not read it, so a cancel that
  // arrives later lets the install finish.
  spec.cancel = &cancel;
  spec.on_chunk = [&](std::uint64_t d, std::uint64_t e) {
    // The division is done in float, as integers would give 0 until the end: 5000000 of 20000000
    // bytes yields 25.0.
    float pct = static_cast<float>(d) / static_cast<float>(e) * 100.0f;
    report(InstallPhase::Downloading, d, e, pct, "Descargando… " + std::to_string(d) + " bytes");
  };
  auto downloaded = download_component_package(spec);
  if (!downloaded) return cfail(downloaded.error());

  // From here on the part file goes on every outcome, not only on success.
  struct PartGuard {
    fs::path p;
    ~PartGuard() { remove_path_quietly(p); }
  } guard{part};

  const std::uint64_t size = entry.size_bytes;
  report(InstallPhase::Verifying, size, size, 90.0f, "Verificando integridad…");
  // The digest is compared before the install folder is created, so a package that does not match
  // changes nothing there.
  if (auto ok = verify_component_digest(downloaded->sha256, entry.sha256); !ok) return cfail(ok.error());
  auto dir = component_install_dir(key, entry.version);
  if (!dir) return cfail(ComponentError::from(dir.error()));

  report(InstallPhase::Extracting, size, size, 95.0f, "Instalando…");
  std::string type = core::ascii_lower(entry.archive_type);
  // Starts as the error for an unknown type, so a type that no branch below handles falls through
  // to the check after them. The comparison uses lower case: "ZIP" is handled as "zip".
  CResult<fs::path> exe = cfail(ComponentError::validation("Tipo de archivo no soportado: " + type));
  // What a package may unpack to follows from its signed size.
  const UnpackLimits unpack_limit = unpack_limits(size);
  if (type == "raw" || type == "exe")
    exe = install_raw_component(part, *dir, entry.entrypoint);
  else if (type == "zip")
    exe = install_via_staging(part, *dir, entry.entrypoint, [unpack_limit](const fs::path& p, const fs::path& t) {
      return extract_zip_archive_bounded(p, t, unpack_limit);
    });
  else if (type == "tgz" || type == "targz" || type == "tar.gz")
    exe = install_via_staging(part, *dir, entry.entrypoint, [unpack_limit](const fs::path& p, const fs::path& t) {
      return extract_tgz_archive_bounded(p, t, unpack_limit);
    });
  else if (type == "nsis" || type == "setup")
    exe = install_nsis_component(part, *dir, entry.entrypoint, unpack_limit.bytes);
  if (!exe) return cfail(exe.error());
  // Frees the space before the test runs. The guard tries again at the end of the function and
  // finds nothing to do.
  remove_path_quietly(part);

  report(InstallPhase::Testing, size, size, 98.0f, "Probando componente…");
  // A program that cannot even be started is unhealthy, whether or not its
  // file is there.
  auto test = run_component_health_test(id, *exe);
  // A failed test does not fail the install: the job still completes, the row is stored as
  // Unhealthy and the list shows RepairRequired.
  ComponentHealth health = test && test->healthy ? ComponentHealth::Healthy : ComponentHealth::Unhealthy;
  std::int64_t now = core::unix_now();
  // Both times are now, so a repair also moves installed_at forward. The values are matched by
  // position and must follow the order of the fields.
  InstalledComponent row{key, entry.version, *dir, *exe, now, now,
                         entry.sha256, ComponentSource::Managed, health};
  if (auto ok = upsert_installed_component(row); !ok) return cfail(ComponentError::from(ok.error()));
  return {};
}

}  // namespace

// Returns a copy made under the lock, because the install thread may be replacing the progress at
// the same moment.
std::optional<ComponentProgress> ComponentJob::last_progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

void ComponentJob::store_progress(const ComponentProgress& p) {
  std::lock_guard lock(mutex_);
  progress_ = p;
}

ComponentJobs::ComponentJobs() : manifest_(builtin_manifest_source()) {}

// Cancelling comes first so that the join does not wait for whole downloads. The threads use this
// object's map and mutex, so they must have ended before its members are destroyed.
ComponentJobs::~ComponentJobs() {
  cancel_all_component_jobs(*this);
  join_threads();
}

// Finished threads are collected here, at the next start, since a thread cannot join itself and
// destroying an unjoined std::thread ends the program. The flag is set as the thread's last step,
// so the joins below wait only briefly.
core::Result<void> ComponentJobs::start_thread(std::function<void()> install) {
  std::vector<Install> ended;
  std::lock_guard lock(threads_mutex_);
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->ended->load()) {
      ended.push_back(std::move(*it));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& e : ended) e.thread.join();
  // Shared by the thread and the list entry, so it stays valid whichever of them lets go first.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  try {
    threads_.push_back({std::thread([install = std::move(install), flag] {
                          install();
                          flag->store(true);
                        }),
                        flag});
  } catch (const std::system_error& e) {
    return core::fail(core::AppError::msg(std::string("No se pudo iniciar la instalación: ") + e.what()));
  }
  return {};
}

void ComponentJobs::join_threads() {
  std::vector<Install> all;
  {
    std::lock_guard lock(threads_mutex_);
    // The list is emptied under the lock and joined outside it, so threads_mutex_ is not held for
    // as long as the installs take.
    all.swap(threads_);
  }
  for (auto& i : all) i.thread.join();
}

// Returns a copy, so an install that has begun keeps its source when use_manifest replaces it.
ManifestSource ComponentJobs::manifest() const {
  std::lock_guard lock(mutex);
  return manifest_;
}

void ComponentJobs::use_manifest(ManifestSource source) {
  std::lock_guard lock(mutex);
  manifest_ = std::move(source);
}

std::vector<ComponentJobSummary> component_job_summaries(ComponentJobs& jobs) {
  std::vector<ComponentJobSummary> out;
  std::lock_guard lock(jobs.mutex);
  for (const auto& [id, job] : jobs.jobs) {
    // Takes the job's own lock while jobs.mutex is held. Code that holds a job's lock must
    // therefore not wait for jobs.mutex.
    auto p = job->last_progress();
    // The label and 0 stand until the job's first report; a report without a percentage also gives
    // 0.
    ComponentJobSummary s{id, job->component_id, "Instalando", 0};
    if (p) {
      s.phase_label = phase_label(p->phase);
      s.progress = p->percentage.value_or(0);
    }
    out.push_back(std::move(s));
  }
  return out;
}

void cancel_all_component_jobs(ComponentJobs& jobs) {
  std::lock_guard lock(jobs.mutex);
  for (auto& [id, job] : jobs.jobs) job->cancel->store(true);
}

// A job counts until its thread has sent the final events and erased it, so a cancelled one is
// still included for a while.
std::size_t running_component_jobs(ComponentJobs& jobs) {
  std::lock_guard lock(jobs.mutex);
  return jobs.jobs.size();
}

// Returns the job id as soon as the thread is started; later failures reach the user only as
// progress and error events.
core::Result<std::string> start_component_job(const std::shared_ptr<ComponentJobs>& jobs, core::Host& host,
                                              const std::string& component_id) {
  auto id = parse_component_id(component_id);
  if (!id) return core::fail(core::AppError::validation("ID de componente inválido"));
  const ComponentCatalogEntry* entry = nullptr;
  // The local catalog has to stay in scope, because entry points into it.
  auto catalog = builtin_component_catalog();
  for (const auto& e : catalog)
    if (e.id == *id) {
      entry = &e;
      break;
    }
  if (entry == nullptr) return core::fail(core::AppError::validation("Componente desconocido"));
  if (entry->distribution_mode != DistributionMode::DownloadManaged)
    return core::fail(core::AppError::validation(
        "Este componente no se descarga automáticamente. Usa el instalador oficial o «Usar instalación existente»."));

  const std::string key = component_key(*id);
  std::string job_id = core::uuid_v4();
  auto job = std::make_shared<ComponentJob>();
  job->component_id = component_id;
  {
    std::lock_guard lock(jobs->mutex);
    // Two jobs of one component would share its install, staging and backup
    // folders.
    for (const auto& [other_id, other] : jobs->jobs) {
      // The job keeps the id as the caller wrote it, so both sides are compared by their parsed
      // key. Check and insertion share one lock, so two calls at once cannot both pass.
      auto other_parsed = parse_component_id(other->component_id);
      if (other_parsed && component_key(*other_parsed) == key)
        return core::fail(core::AppError::validation("Ya hay una instalación en curso de este componente"));
    }
    // Registered before the thread starts. A job that ended at once would otherwise erase nothing
    // and then be added for good.
    jobs->jobs[job_id] = job;
  }
  // The thread is the jobs' own, which join it before they go (and the
  // shutdown joins it before the host goes): neither reference outlives it.
  ComponentJobs& owner = *jobs;
  // The shared_ptr to the jobs is deliberately not captured: if the thread held the last one, the
  // destructor would run on that thread and try to join it.
  auto started = owner.start_thread(
      [&host, &owner, id = *id, job_id, job] { run_component_install(host, id, job_id, job, owner); });
  if (!started) {
    std::lock_guard lock(jobs->mutex);
    // Without this the component would count as being installed and refuse each new attempt.
    jobs->jobs.erase(job_id);
    return core::fail(started.error());
  }
  return job_id;
}

// Does not wait for the job to stop; it stays in the map until its thread ends. The id of a
// finished job is no longer found and gives an error.
core::Result<void> cancel_component_install(ComponentJobs& jobs, const std::string& job_id) {
  std::lock_guard lock(jobs.mutex);
  auto it = jobs.jobs.find(job_id);
  if (it == jobs.jobs.end()) return core::fail(core::AppError::validation("Trabajo no encontrado"));
  it->second->cancel->store(true);
  return {};
}

void run_component_install(core::Host& host, const ComponentId& id, const std::string& job_id,
                           const std::shared_ptr<ComponentJob>& job, ComponentJobs& jobs) {
  const std::string key = component_key(id);
  Reporter report{host, *job, key, job_id};
  // Starts as a failure, so success is reported only if install_steps returned it.
  CResult<void> outcome = cfail(ComponentError::msg("error interno"));
  try {
    outcome = install_steps(jobs.manifest(), id, key, *job->cancel, report);
  } catch (const std::exception& e) {
    outcome = cfail(ComponentError::msg(std::string("error interno: ") + e.what()));
  }
  if (outcome) {
    report(InstallPhase::Completed, 0, std::nullopt, 100.0f, "Instalado");
    Json status = Json::object();
    status["component_id"] = key;
    status["status"] = "installed";
    host.emit(kStatusEvent, status);
    log::info(kLogTarget, "component installed", {{"component", key}, {"job", job_id}});
  } else if (outcome.error().kind() == ComponentError::Kind::Cancelled) {
    // A cancel is not an error: it sends the progress event but neither a status nor an error
    // event.
    report(InstallPhase::Cancelled, 0, std::nullopt, std::nullopt, "Cancelado");
  } else {
    std::string text = outcome.error().display();
    report(InstallPhase::Failed, 0, std::nullopt, std::nullopt, text);
    Json error = Json::object();
    error["component_id"] = key;
    error["error"] = text;
    host.emit(kErrorEvent, error);
    log::warn(kLogTarget, "component install failed", {{"component", key}, {"job", job_id}, {"error", text}});
  }
  std::lock_guard lock(jobs.mutex);
  // Comes last, after the row is written and the events are sent, so the list passes from the job
  // straight to the row and a second install cannot start before this one is done.
  jobs.jobs.erase(job_id);
}

}  // namespace lumanto::components
