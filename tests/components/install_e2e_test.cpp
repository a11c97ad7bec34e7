// Installs through the dispatcher against a loopback HTTPS peer: packages and
// a signed manifest made in the test, every event and folder checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <thread>

#include "app/shutdown.h"
#include "components/components.h"
#include "components/installed_store.h"
#include "components/manifest.h"
#include "components/system_search.h"
#include "core/database.h"
#include "core/http_client.h"
#include "core/runtime.h"
#include "package_builder.h"
#include "program/wiring.h"
#include "support/call.h"
#include "support/recording_host.h"
#include "support/temp_home.h"
#include "support/test_peer.h"

namespace fs = std::filesystem;
using namespace lumanto;
using namespace std::chrono_literals;
using components::ComponentManifest;
using components::ManifestEntry;
using T = testkit::ArchiveItem::Type;

namespace {

// A route that sends some bytes, then holds the connection until released.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock l(m);
    cv.wait_for(l, 20s, [&] { return open; });
  }
};

class ComponentInstall : public ::testing::Test {
 protected:
  testkit::TempHome home;
  testkit::TempDir files;
  testkit::TestPeer peer;
  testkit::TestPeer plain{testkit::TestPeer::Scheme::Http};
  testkit::TestSigner signer;
  testkit::RecordingHost host;
  core::Runtime runtime;
  program::ProgramState state{runtime};
  std::unique_ptr<commands::Dispatcher> dispatcher;
  std::map<std::string, std::string> bodies;
  std::vector<ManifestEntry> entries;
  Gate gate;

  void SetUp() override {
    // Nothing of this machine's own programs: an empty search root.
    home.set_env(components::kSearchRootEnv, (home.root() / "sysroot").string());
    // …but for the unpacker of installer packages.
    fs::create_directories(home.root() / "sysroot/usr/bin");
    fs::create_symlink("/usr/bin/7zz", home.root() / "sysroot/usr/bin/7zz");
    testkit::trust_test_peers();

    auto add = [&](const std::string& route, const fs::path& file) { bodies[route] = testkit::read_file(file); };
    fs::path tgz = files.path() / "piper.tgz";
    testkit::write_archive(tgz, testkit::ArchiveFormat::Tgz,
                           {{"piper/", "", T::Dir}, {"piper/piper", "#!/bin/sh\necho 'piper 1.2.3'\n", T::File, 0644},
                            {"piper/espeak-ng-data/voice", "v"}});
    add("/piper.tgz", tgz);
    fs::path zip = files.path() / "pdfium.zip";
    testkit::write_archive(zip, testkit::ArchiveFormat::Zip, {{"lib/libpdfium.so", "ELF"}});
    add("/pdfium.zip", zip);
    fs::path raw = files.path() / "yt-dlp";
    testkit::write_file(raw, "#!/bin/sh\necho 2026.07.04\n");
    add("/yt-dlp", raw);
    fs::path nsis = files.path() / "tesseract-setup.exe";
    testkit::write_nsis_installer(nsis, {{"tesseract", "#!/bin/sh\necho 'tesseract 5.5.0'\n"}}, "System.dll");
    add("/tesseract-setup.exe", nsis);
    fs::path evil = files.path() / "evil.tgz";
    testkit::write_archive(evil, testkit::ArchiveFormat::Tgz, {{"piper/piper", "x"}, {"../../escape", "x"}});
    add("/evil.tgz", evil);

    for (const auto& [route, body] : bodies) {
      std::string copy = body;
      peer.server().Get(route, [copy](const httplib::Request&, httplib::Response& res) {
        res.set_content(copy, "application/octet-stream");
      });
      plain.server().Get(route, [copy](const httplib::Request&, httplib::Response& res) {
        res.set_content(copy, "application/octet-stream");
      });
    }
    peer.server().Get(R"(/r/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n > 1 ? peer.base_url() + "/r/" + std::to_string(n - 1) : peer.base_url() + "/piper.tgz");
    });
    peer.server().Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain.base_url() + "/piper.tgz");
    });
    peer.server().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(524288001, "application/octet-stream",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= 1 << 20) return false;
                                 std::string chunk(65536, 'h');
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    peer.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(10 << 20, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) gate.wait();
                                 if (gate.open && offset > 0) return false;
                                 std::string chunk(65536, 's');
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    peer.start();
    plain.start();

    entries = {
        entry("piper", "1.2.3", "/piper.tgz", "tgz", "piper"),
        entry("pdfium", "7947", "/pdfium.zip", "ZIP", "libpdfium.so"),
        entry("yt-dlp", "2026.07.04", "/yt-dlp", "raw", "yt-dlp"),
        entry("tesseract", "5.5.0", "/tesseract-setup.exe", "nsis", "tesseract"),
    };
    sign();
    dispatcher = std::make_unique<commands::Dispatcher>(program::build_command_table(state), host, runtime);
  }

  void TearDown() override {
    gate.release();
    wait_idle();
    testkit::stop_trusting_test_peers();
  }

  ManifestEntry entry(std::string id, std::string version, const std::string& route, std::string type,
                      std::string entrypoint) {
    std::string digest;
    if (bodies.count(route)) {
      fs::path f = files.path() / "digest.tmp";
      testkit::write_file(f, bodies[route]);
      digest = testkit::file_sha256(f);
    }
    return ManifestEntry{std::move(id), std::move(version), "linux", "x86_64", peer.base_url() + route,
                         bodies.count(route) ? bodies[route].size() : 0, digest, std::nullopt, std::move(entrypoint),
                         std::move(type), "MIT"};
  }
  ManifestEntry& entry_of(const std::string& id) {
    for (auto& e : entries)
      if (e.id == id) return e;
    throw std::runtime_error("no entry " + id);
  }
  void sign() {
    ComponentManifest m;
    m.generated_at = "2026-07-31T00:00:00Z";
    m.components = entries;
    state.component_jobs->use_manifest(components::ManifestSource{signer.sign(m), signer.lookup()});
  }

  void wait_idle() {
    for (int i = 0; i < 1000 && components::running_component_jobs(*state.component_jobs) > 0; ++i)
      std::this_thread::sleep_for(10ms);
  }

  // Starts a job and waits until it has left the map.
  std::string install(const std::string& id, const char* command = "install_component") {
    auto r = testkit::call(*dispatcher, command, {{"componentId", id}});
    EXPECT_TRUE(r.ok) << r.error();
    wait_idle();
    EXPECT_EQ(components::running_component_jobs(*state.component_jobs), 0u);
    return r.ok ? r.value.get<std::string>() : std::string();
  }

  // Starts an install of piper whose download the peer holds after its
  // first bytes (until the gate opens); answers its job, once those bytes
  // are in, or nothing.
  std::string start_held_install() {
    entry_of("piper").download_url = peer.base_url() + "/slow";
    sign();
    auto r = testkit::call(*dispatcher, "install_component", {{"componentId", "piper"}});
    EXPECT_TRUE(r.ok) << r.error();
    if (!r.ok || !host.wait_for(components::kProgressEvent, 3, 10000)) return {};
    std::string job = r.value;
    for (int i = 0; i < 500 && progress_of(job).back()["downloaded_bytes"] == 0; ++i) std::this_thread::sleep_for(10ms);
    return job;
  }

  std::vector<Json> progress_of(const std::string& job) {
    std::vector<Json> out;
    for (const auto& e : host.events_named(components::kProgressEvent))
      if (e.payload["job_id"] == job) out.push_back(e.payload);
    return out;
  }
  std::string last_error() {
    auto errors = host.events_named(components::kErrorEvent);
    return errors.empty() ? std::string() : errors.back().payload["error"].get<std::string>();
  }
  Json listed(const std::string& id) {
    auto r = testkit::call(*dispatcher, "list_components");
    EXPECT_TRUE(r.ok) << r.error();
    for (const auto& c : r.value)
      if (c["id"] == id) return c;
    return nullptr;
  }
  fs::path downloads() { return home.data() / "Lumanto/downloads"; }
  bool no_part_files() {
    std::error_code ec;
    return !fs::exists(downloads()) || fs::is_empty(downloads(), ec);
  }
};

bool mode_0755(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0777) == 0755;
}

}  // namespace

TEST_F(ComponentInstall, ListBeforeAnythingIsInstalled) {
  auto r = testkit::call(*dispatcher, "list_components");
  ASSERT_TRUE(r.ok) << r.error();
  ASSERT_EQ(r.value.size(), 7u);
  std::map<std::string, std::string> status;
  for (const auto& c : r.value) {
    status[c["id"]] = c["status"];
    EXPECT_EQ(c["health"], "missing");
    EXPECT_TRUE(c["source"].is_null());
    EXPECT_FALSE(c["can_repair"].get<bool>());
    EXPECT_FALSE(c["can_update"].get<bool>());
    EXPECT_FALSE(c["can_uninstall"].get<bool>());
    EXPECT_FALSE(c.contains("user_path"));
  }
  EXPECT_EQ(status["ghostscript"], "license_restricted");
  EXPECT_EQ(status["libreoffice"], "license_restricted");
  EXPECT_EQ(status["ffmpeg"], "license_restricted");
  EXPECT_EQ(status["piper"], "not_installed");
  EXPECT_EQ(listed("piper")["can_install"], true);
  EXPECT_EQ(listed("ffmpeg")["installable"], false);

  // With the manifest refused, nothing is installable and no error shows.
  state.component_jobs->use_manifest(components::ManifestSource{"{}", signer.lookup()});
  EXPECT_EQ(listed("piper")["status"], "not_installed");
  EXPECT_EQ(listed("piper")["installable"], false);
}

TEST_F(ComponentInstall, TgzInstallListTestRepairUninstall) {
  std::string job = install("piper");
  auto events = progress_of(job);
  ASSERT_GE(events.size(), 7u);
  std::vector<std::string> phases;
  for (const auto& e : events)
    if (phases.empty() || phases.back() != e["phase"]) phases.push_back(e["phase"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"checking", "downloading", "verifying", "extracting", "testing",
                                              "completed"}));
  EXPECT_EQ(events.front()["message"], "Comprobando manifiesto…");
  EXPECT_EQ(events[1]["message"], "Descargando componente…");
  EXPECT_EQ(events[1]["total_bytes"], bodies["/piper.tgz"].size());
  EXPECT_EQ(events.back()["message"], "Instalado");
  EXPECT_EQ(events.back()["percentage"], 100);
  EXPECT_TRUE(events.back()["total_bytes"].is_null());
  auto status = host.events_named(components::kStatusEvent);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].payload.dump(), R"({"component_id":"piper","status":"installed"})");
  EXPECT_TRUE(host.events_named(components::kErrorEvent).empty());

  fs::path dir = home.data() / "Lumanto/components/piper/1.2.3/linux-x86_64";
  EXPECT_TRUE(mode_0755(dir / "piper/piper"));
  EXPECT_FALSE(fs::exists(dir.string() + ".staging"));
  EXPECT_FALSE(fs::exists(dir.string() + ".bak"));
  EXPECT_TRUE(no_part_files());

  auto row = components::load_installed_component("piper");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->health, components::ComponentHealth::Healthy);
  EXPECT_EQ((*row)->executable_path, dir / "piper/piper");
  EXPECT_EQ((*row)->sha256, entry_of("piper").sha256);

  Json info = listed("piper");
  EXPECT_EQ(info["status"], "installed");
  EXPECT_EQ(info["source"], "managed");
  EXPECT_EQ(info["version"], "1.2.3");
  EXPECT_EQ(info["can_uninstall"], true);
  EXPECT_EQ(info["can_repair"], true);
  EXPECT_EQ(info["can_install"], false);

  auto tested = testkit::call(*dispatcher, "test_component", {{"componentId", "piper"}});
  ASSERT_TRUE(tested.ok) << tested.error();
  EXPECT_EQ(tested.value.dump(), R"({"healthy":true,"version":"piper 1.2.3","message":"Componente operativo"})");

  // Repair and update download and install the same version again.
  host.clear();
  install("piper", "repair_component");
  install("piper", "update_component");
  EXPECT_EQ(host.events_named(components::kStatusEvent).size(), 2u);
  EXPECT_TRUE(mode_0755(dir / "piper/piper"));

  auto removed = testkit::call(*dispatcher, "uninstall_component", {{"componentId", "piper"}});
  ASSERT_TRUE(removed.ok) << removed.error();
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(*components::load_installed_component("piper"));
  EXPECT_EQ(listed("piper")["status"], "not_installed");
  // Again: no row, nothing to do.
  EXPECT_TRUE(testkit::call(*dispatcher, "uninstall_component", {{"componentId", "piper"}}).ok);
}

TEST_F(ComponentInstall, ZipRawAndInstallerPackages) {
  install("pdfium");
  install("ytdlp");
  install("tesseract");
  EXPECT_TRUE(host.events_named(components::kErrorEvent).empty()) << last_error();
  fs::path root = home.data() / "Lumanto/components";
  EXPECT_TRUE(fs::exists(root / "pdfium/7947/linux-x86_64/lib/libpdfium.so"));
  EXPECT_TRUE(mode_0755(root / "yt-dlp/2026.07.04/linux-x86_64/yt-dlp"));
  EXPECT_TRUE(mode_0755(root / "tesseract/5.5.0/linux-x86_64/tesseract"));
  EXPECT_FALSE(fs::exists(root / "tesseract/5.5.0/linux-x86_64/$PLUGINSDIR"));
  // An installed job of "ytdlp" reports the canonical key.
  for (const auto& e : host.events_named(components::kStatusEvent)) EXPECT_NE(e.payload["component_id"], "ytdlp");
  EXPECT_EQ(listed("pdfium")["health"], "healthy");
  EXPECT_EQ(listed("yt-dlp")["status"], "installed");
  EXPECT_EQ(listed("tesseract")["executable_path"],
            (root / "tesseract/5.5.0/linux-x86_64/tesseract").string());
  auto resolved = components::verify_component(components::ComponentId::of(components::ComponentId::Kind::YtDlp));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->source, components::ComponentSource::Managed);
  EXPECT_TRUE(no_part_files());
}

TEST_F(ComponentInstall, RedirectChains) {
  entry_of("piper").download_url = peer.base_url() + "/r/5";
  sign();
  install("piper");
  EXPECT_EQ(host.events_named(components::kStatusEvent).size(), 1u) << last_error();

  host.clear();
  entry_of("piper").download_url = peer.base_url() + "/r/6";
  sign();
  install("piper");
  EXPECT_TRUE(last_error().starts_with("Descarga falló: ")) << last_error();
  EXPECT_NE(last_error().find("redirect"), std::string::npos) << last_error();

  host.clear();
  entry_of("piper").download_url = peer.base_url() + "/to-http";
  sign();
  install("piper");
  EXPECT_EQ(last_error(), "Descarga falló: insecure redirect");
  EXPECT_TRUE(no_part_files());
}

TEST_F(ComponentInstall, FailurePaths) {
  struct Case {
    const char* label;
    std::function<void(ManifestEntry&)> edit;
    std::string error;
  };
  const std::string base = peer.base_url();
  const std::vector<Case> cases = {
      {"bad hash", [](ManifestEntry& e) { e.sha256 = std::string(64, '0'); },
       "Validación: SHA-256 no coincide (esperado " + std::string(64, '0') + ", obtenido "},
      {"pending hash", [](ManifestEntry& e) { e.sha256 = "PENDING"; },
       "Componente no instalable automáticamente: Descarga no aprobada aún (falta URL o hash)"},
      {"lower-case pending", [](ManifestEntry& e) { e.sha256 = "pending"; },
       "Validación: SHA-256 del componente no confirmado; no se instalará"},
      {"plain http", [&](ManifestEntry& e) { e.download_url = plain.base_url() + "/piper.tgz"; },
       "Validación: Solo se permiten descargas HTTPS"},
      {"upper-case scheme", [&](ManifestEntry& e) { e.download_url = "HTTPS" + base.substr(5) + "/piper.tgz"; },
       "Validación: Solo se permiten descargas HTTPS"},
      {"not found", [&](ManifestEntry& e) { e.download_url = base + "/missing"; }, "HTTP 404 Not Found"},
      {"oversize body", [&](ManifestEntry& e) { e.download_url = base + "/huge"; },
       "Validación: Archivo demasiado grande"},
      {"traversal entry", [&](ManifestEntry& e) {
         e.download_url = base + "/evil.tgz";
         fs::path f = files.path() / "evil.check";
         testkit::write_file(f, bodies["/evil.tgz"]);
         e.sha256 = testkit::file_sha256(f);
       },
       "Validación: Entrada TGZ sospechosa rechazada"},
      {"unknown type", [](ManifestEntry& e) { e.archive_type = " zip"; },
       "Validación: Tipo de archivo no soportado:  zip"},
  };
  for (const auto& c : cases) {
    host.clear();
    auto saved = entry_of("piper");
    c.edit(entry_of("piper"));
    sign();
    std::string job = install("piper");
    EXPECT_TRUE(last_error().starts_with(c.error)) << c.label << ": " << last_error();
    auto events = progress_of(job);
    ASSERT_FALSE(events.empty()) << c.label;
    EXPECT_EQ(events.back()["phase"], "failed") << c.label;
    EXPECT_TRUE(events.back()["percentage"].is_null()) << c.label;
    EXPECT_TRUE(host.events_named(components::kStatusEvent).empty()) << c.label;
    EXPECT_TRUE(no_part_files()) << c.label;
    EXPECT_FALSE(fs::exists(home.data() / "Lumanto/escape")) << c.label;
    EXPECT_FALSE(*components::load_installed_component("piper")) << c.label;
    entry_of("piper") = saved;
  }

  // A bad signature refuses every install before anything is downloaded.
  host.clear();
  ComponentManifest m;
  m.generated_at = "x";
  m.components = entries;
  std::string text = signer.sign(m);
  text.replace(text.find("1.2.3"), 5, "1.2.4");
  state.component_jobs->use_manifest(components::ManifestSource{text, signer.lookup()});
  install("piper");
  EXPECT_EQ(last_error(), "Validación: Verificación Ed25519 del manifiesto falló");

  host.clear();
  sign();
  install("ffmpeg");
  EXPECT_EQ(last_error(),
            "Componente no instalable automáticamente: No hay paquete descargable confirmado para este componente");
}

TEST_F(ComponentInstall, AFailedInstallKeepsThePreviousOne) {
  install("piper");
  fs::path exe = home.data() / "Lumanto/components/piper/1.2.3/linux-x86_64/piper/piper";
  ASSERT_TRUE(fs::exists(exe));
  host.clear();
  entry_of("piper").download_url = peer.base_url() + "/evil.tgz";
  fs::path f = files.path() / "evil.check";
  testkit::write_file(f, bodies["/evil.tgz"]);
  entry_of("piper").sha256 = testkit::file_sha256(f);
  sign();
  install("piper");
  EXPECT_FALSE(last_error().empty());
  EXPECT_TRUE(mode_0755(exe));
  auto tested = testkit::call(*dispatcher, "test_component", {{"componentId", "piper"}});
  ASSERT_TRUE(tested.ok) << tested.error();
  EXPECT_EQ(tested.value["healthy"], true);
}

TEST_F(ComponentInstall, CancelMidDownload) {
  entry_of("piper").download_url = peer.base_url() + "/slow";
  sign();
  auto r = testkit::call(*dispatcher, "install_component", {{"componentId", "piper"}});
  ASSERT_TRUE(r.ok) << r.error();
  std::string job = r.value;
  // A second job of the same component is refused while the first runs.
  auto second = testkit::call(*dispatcher, "install_component", {{"componentId", "piper"}});
  EXPECT_FALSE(second.ok);
  ASSERT_TRUE(host.wait_for(components::kProgressEvent, 3, 10000));
  for (int i = 0; i < 500 && progress_of(job).back()["downloaded_bytes"] == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(listed("piper")["status"], "downloading");
  EXPECT_EQ(listed("piper")["active_job_id"], job);
  auto summaries = components::component_job_summaries(*state.component_jobs);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].id, job);
  EXPECT_EQ(summaries[0].title, "piper");
  EXPECT_EQ(summaries[0].phase_label, "Downloading");
  auto cancel = testkit::call(*dispatcher, "cancel_component_install", {{"jobId", job}});
  ASSERT_TRUE(cancel.ok) << cancel.error();
  EXPECT_TRUE(testkit::call(*dispatcher, "cancel_component_install", {{"jobId", job}}).ok);
  gate.release();
  wait_idle();
  auto events = progress_of(job);
  EXPECT_EQ(events.back()["phase"], "cancelled");
  EXPECT_EQ(events.back()["message"], "Cancelado");
  EXPECT_TRUE(events.back()["percentage"].is_null());
  EXPECT_TRUE(host.events_named(components::kErrorEvent).empty());
  EXPECT_TRUE(host.events_named(components::kStatusEvent).empty());
  EXPECT_TRUE(no_part_files());
  auto gone = testkit::call(*dispatcher, "cancel_component_install", {{"jobId", job}});
  EXPECT_EQ(gone.error(), "Validation: Trabajo no encontrado");
}

// The program's own wiring counts a running install: closing asks first, and
// confirming cancels the install, which then leaves nothing behind.
TEST_F(ComponentInstall, ShutdownAsksWhileAnInstallRuns) {
  std::string job = start_held_install();
  ASSERT_FALSE(job.empty());

  auto asked = testkit::call(*dispatcher, "request_app_shutdown");
  ASSERT_TRUE(asked.ok) << asked.error();
  EXPECT_EQ(asked.value.dump(), R"({"decision":"confirmation_required","active_jobs":[{"id":")" + job +
                                    R"(","kind":"component","title":"piper","phase_label":"Downloading","progress":)" +
                                    asked.value["active_jobs"][0]["progress"].dump() + R"(}],"total_count":1})");

  std::thread opener([this] {
    std::this_thread::sleep_for(200ms);
    gate.release();
  });
  auto confirmed = testkit::call(*dispatcher, "confirm_app_shutdown");
  opener.join();
  state.shutdown.withdraw_approval();
  ASSERT_TRUE(confirmed.ok) << confirmed.error();
  EXPECT_EQ(components::running_component_jobs(*state.component_jobs), 0u);
  EXPECT_EQ(progress_of(job).back()["phase"], "cancelled");
  EXPECT_TRUE(no_part_files());
  EXPECT_EQ(listed("piper")["status"], "not_installed");
  EXPECT_EQ(testkit::call(*dispatcher, "request_app_shutdown").value.dump(), R"({"decision":"exit_now"})");
}

// An install still running when the shutdown stops waiting for it: the
// shutdown joins its thread (which reports to the host) before it is done,
// so the install's last word comes before the shutdown's.
TEST_F(ComponentInstall, AShutdownPastItsDeadlineStillEndsTheInstallFirst) {
  std::string job = start_held_install();
  ASSERT_FALSE(job.empty());
  ASSERT_EQ(components::running_component_jobs(*state.component_jobs), 1u);

  // The peer holds the download for the whole shutdown; the deadline is
  // over long before the install sees its cancel.
  app::run_shutdown_sequence(host, state.shutdown, {std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
  state.shutdown.withdraw_approval();
  EXPECT_EQ(components::running_component_jobs(*state.component_jobs), 0u);
  auto events = host.events();
  std::size_t last_progress = 0, ready = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].name == components::kProgressEvent && events[i].payload["job_id"] == job) last_progress = i;
    if (events[i].name == app::kShutdownReadyEvent) ready = i;
  }
  EXPECT_EQ(events[last_progress].payload["phase"], "cancelled");
  EXPECT_LT(last_progress, ready);
  EXPECT_TRUE(no_part_files());
}

TEST_F(ComponentInstall, JobStartRefusals) {
  struct Case {
    const char* id;
    const char* error;
  };
  const Case cases[] = {
      {"Piper", "Validation: ID de componente inválido"},
      {"piper-voice-es", "Validation: Componente desconocido"},
      {"ghostscript",
       "Validation: Este componente no se descarga automáticamente. Usa el instalador oficial o «Usar instalación "
       "existente»."},
  };
  for (const auto& c : cases) {
    auto r = testkit::call(*dispatcher, "install_component", {{"componentId", c.id}});
    EXPECT_FALSE(r.ok) << c.id;
    EXPECT_EQ(r.error(), c.error) << c.id;
  }
  EXPECT_TRUE(host.events().empty());
  EXPECT_EQ(testkit::call(*dispatcher, "uninstall_component", {{"componentId", "nope"}}).error(),
            "Validation: ID de componente inválido");
  EXPECT_EQ(testkit::call(*dispatcher, "test_component", {{"componentId", "YT-DLP"}}).error(),
            "Validation: ID de componente inválido");
  EXPECT_EQ(testkit::call(*dispatcher, "test_component", {{"componentId", "ffmpeg"}}).error(),
            "Validation: Componente no disponible: ffmpeg. Instálalo desde Ajustes → Componentes.");
}

TEST_F(ComponentInstall, UninstallRemovesOnlyAFolderInsideTheComponentsFolder) {
  fs::path outside = files.path() / "precious";
  testkit::write_file(outside / "keep.txt", "keep");
  components::InstalledComponent row{"pdfium", "1", outside, outside / "keep.txt", 1, std::nullopt, "",
                                     components::ComponentSource::Managed, components::ComponentHealth::Healthy};
  ASSERT_TRUE(components::upsert_installed_component(row));
  auto r = testkit::call(*dispatcher, "uninstall_component", {{"componentId", "pdfium"}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_FALSE(*components::load_installed_component("pdfium"));
}

TEST_F(ComponentInstall, UserPathsAndDetection) {
  fs::path gs = home.root() / "tools/gs";
  testkit::write_file(gs, "#!/bin/sh\necho 'GPL Ghostscript 10.0.0'\n", fs::perms(0755));
  auto set = testkit::call(*dispatcher, "set_user_component_path",
                           {{"componentId", "ghostscript"}, {"path", "  " + gs.string() + "  "}});
  ASSERT_TRUE(set.ok) << set.error();
  Json info = listed("ghostscript");
  EXPECT_EQ(info["status"], "installed");
  EXPECT_EQ(info["source"], "user_provided");
  EXPECT_EQ(info["user_path"], gs.string());
  EXPECT_EQ(info["can_uninstall"], false);

  auto detected = testkit::call(*dispatcher, "detect_external_tools");
  ASSERT_TRUE(detected.ok);
  EXPECT_EQ(detected.value.dump(),
            Json({{"libreoffice", nullptr}, {"tesseract", nullptr}, {"ghostscript", gs.string()},
                  {"groq_configured", false}})
                .dump());
  auto tested = testkit::call(*dispatcher, "test_component", {{"componentId", "ghostscript"}});
  ASSERT_TRUE(tested.ok) << tested.error();
  EXPECT_EQ(tested.value["version"], "GPL Ghostscript 10.0.0");

  fs::path plain = home.root() / "plain/gs";
  testkit::write_file(plain, "#!/bin/sh\n", fs::perms(0644));
  struct Case {
    const char* command;
    const char* id;
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"set_user_component_path", "ghostscript", (home.root() / "missing").string(),
       "El archivo no existe. Elige el ejecutable instalado, no el instalador."},
      {"set_user_component_path", "ghostscript", plain.string(),
       "El archivo no tiene permiso de ejecución. Elige el programa instalado."},
      {"set_user_component_path", "ytdlp", gs.string(), "Componente no soporta ruta personalizada"},
      {"clear_user_component_path", "pdfium", "", "Componente no soporta ruta personalizada"},
  };
  for (const auto& c : cases) {
    Json args = {{"componentId", c.id}};
    if (std::string(c.command) == "set_user_component_path") args["path"] = c.path;
    auto r = testkit::call(*dispatcher, c.command, args);
    EXPECT_FALSE(r.ok) << c.id;
    EXPECT_EQ(r.error(), c.error) << c.id;
  }
  ASSERT_TRUE(testkit::call(*dispatcher, "set_user_component_path", {{"componentId", "ghostscript"}, {"path", "   "}}).ok);
  EXPECT_FALSE(listed("ghostscript").contains("user_path"));
  EXPECT_EQ(listed("ghostscript")["status"], "license_restricted");
}

// A path is kept only for a program that runs; each refusal and each failed
// test names its cause, and nothing a component's script started outlives it.
TEST_F(ComponentInstall, APathIsKeptOnlyForAProgramThatRunsAndRefusalsSayWhy) {
  const fs::path pids = home.root() / "left.pid";
  auto tool = [&](const std::string& folder, const std::string& body) {
    fs::path p = home.root() / folder / "gs";
    testkit::write_file(p, "#!/bin/sh\n" + body + "\n", fs::perms(0755));
    return p;
  };
  fs::create_directories(home.root() / "folder/gs");
  fs::create_directories(home.root() / "loop");
  fs::create_symlink("gs", home.root() / "loop/gs");
  struct Case {
    const char* label;
    fs::path path;
    std::optional<std::string> error;  // nothing: kept
  };
  const std::vector<Case> cases = {
      {"exits 1", tool("exit1", "echo 'gs: cannot open initialization file gs_init.ps' >&2; exit 1"),
       "Prueba fallida: gs: cannot open initialization file gs_init.ps"},
      {"exits 1 silently", tool("quiet", "exit 1"), "Prueba fallida: salió con el código 1"},
      {"killed", tool("killed", "kill -SEGV $$"), "Prueba fallida: terminó por la señal 11 (SIGSEGV)"},
      {"a folder", home.root() / "folder/gs", "La ruta es una carpeta. Elige el ejecutable instalado dentro de ella."},
      {"a link loop", home.root() / "loop/gs", "La ruta es un enlace que no lleva a ningún archivo (bucle de enlaces)."},
      {"leaves a child", tool("child", "setsid sleep 30 & echo $! > '" + pids.string() + "'; echo 'GPL Ghostscript 10.0.0'"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = testkit::call(*dispatcher, "set_user_component_path", {{"componentId", "ghostscript"}, {"path", c.path.string()}});
    EXPECT_EQ(r.ok, !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_FALSE(listed("ghostscript").contains("user_path")) << "a refused path was kept";
    }
  }
  pid_t left = 0;
  std::ifstream(pids) >> left;
  ASSERT_GT(left, 0);
  // Gone, or a zombie where PID 1 doesn't reap.
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(left) + "/stat"), stat);
  auto close = stat.rfind(')');
  EXPECT_TRUE(stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z"))
      << "the script's own child outlived its run: " << stat;

  // A program that breaks after it was chosen: the test says why.
  fs::path kept = home.root() / "child/gs";
  testkit::write_file(kept, "#!/bin/sh\necho 'libgs.so.10: cannot open shared object file' >&2\nexit 127\n", fs::perms(0755));
  auto tested = testkit::call(*dispatcher, "test_component", {{"componentId", "ghostscript"}});
  ASSERT_TRUE(tested.ok) << tested.error();
  EXPECT_EQ(tested.value["healthy"], false);
  EXPECT_EQ(tested.value["message"], "Prueba fallida: libgs.so.10: cannot open shared object file");
}

TEST_F(ComponentInstall, TestOfAUserProgramLeavesAStaleManagedRowAlone) {
  components::InstalledComponent row{"piper", "1", home.data() / "Lumanto/components/piper/1/linux-x86_64",
                                     home.root() / "gone/piper", 1, std::nullopt, "",
                                     components::ComponentSource::Managed, components::ComponentHealth::Unknown};
  ASSERT_TRUE(components::upsert_installed_component(row));
  fs::path piper = home.root() / "tools/piper";
  testkit::write_file(piper, "#!/bin/sh\necho 'piper user'\n", fs::perms(0755));
  ASSERT_TRUE(testkit::call(*dispatcher, "set_user_component_path", {{"componentId", "piper"}, {"path", piper.string()}}).ok);
  auto tested = testkit::call(*dispatcher, "test_component", {{"componentId", "piper"}});
  ASSERT_TRUE(tested.ok) << tested.error();
  EXPECT_EQ(tested.value["version"], "piper user");
  auto stored = components::load_installed_component("piper");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->health, components::ComponentHealth::Unknown);
  EXPECT_FALSE((*stored)->last_verified_at);
}

TEST_F(ComponentInstall, PackagesThatUnpackFarPastTheirSizeAreRefused) {
  // 70 MiB of zeros packs into a few kilobytes: far past 64 MiB, the least
  // any package may unpack to.
  const std::string zeros(70u << 20, '\0');
  fs::path zip = files.path() / "bomb.zip";
  testkit::write_archive(zip, testkit::ArchiveFormat::Zip, {{"lib/libpdfium.so", "ELF"}, {"lib/pad.bin", zeros}});
  fs::path tgz = files.path() / "bomb.tgz";
  testkit::write_archive(tgz, testkit::ArchiveFormat::Tgz,
                         {{"piper/piper", "#!/bin/sh\necho 'piper 1.2.3'\n"}, {"piper/pad.bin", zeros}});
  fs::path nsis = files.path() / "bomb-setup.exe";
  testkit::write_nsis_installer(nsis, {{"tesseract", "#!/bin/sh\necho 'tesseract 5.5.0'\n"}, {"pad.bin", zeros}});

  struct Bomb {
    std::string id, route;
    fs::path file;
  };
  const std::vector<Bomb> bombs = {{"pdfium", "/bomb.zip", zip}, {"piper", "/bomb.tgz", tgz},
                                   {"tesseract", "/bomb-setup.exe", nsis}};
  testkit::TestPeer served;
  for (const auto& b : bombs) {
    std::string body = testkit::read_file(b.file);
    ASSERT_LT(body.size(), 2u << 20) << b.id;
    served.server().Get(b.route, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
  }
  served.start();
  for (const auto& b : bombs) {
    SCOPED_TRACE(b.id);
    host.clear();
    auto& e = entry_of(b.id);
    e.download_url = served.base_url() + b.route;
    e.size_bytes = fs::file_size(b.file);
    e.sha256 = testkit::file_sha256(b.file);
    sign();
    install(b.id);
    EXPECT_EQ(last_error(),
              "Validación: El paquete descomprimido pasa de 64 MB, el límite para su tamaño; instalación rechazada");
    EXPECT_TRUE(host.events_named(components::kStatusEvent).empty());
    EXPECT_FALSE(*components::load_installed_component(b.id));
    // Nothing of it is left: no install, no staging, no part file.
    fs::path versions = home.data() / "Lumanto/components" / b.id;
    std::size_t left = 0;
    if (fs::exists(versions))
      for (const auto& f : fs::recursive_directory_iterator(versions)) left += f.is_regular_file() ? 1 : 0;
    EXPECT_EQ(left, 0u) << versions;
    EXPECT_TRUE(no_part_files());
  }
}
