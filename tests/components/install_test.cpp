/*
 * Follows a package from archive to installed folder, then checks that what was installed can run.
 * The install tests build a small package with the test kit, install it, and read back the tree
 * that is left, because a refused package has to leave the earlier install as it was. The health
 * tests write short shell scripts in place of real tools and compare verdict, version and full
 * message text. Tests that call component_install_dir create a TempHome first, since the folder is
 * resolved under its data directory. The final test runs real programs from the host instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "components/archive.h"
#include "components/health.h"
#include "components/install_layout.h"
#include "components/nsis.h"
#include "components/system_search.h"
#include "package_builder.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace lumanto;
using namespace lumanto::components;
using T = testkit::ArchiveItem::Type;
using K = ComponentId::Kind;

namespace {
// The mode has to be exactly 0755: 0700 or 0777 gives false, and so does a missing file, because
// stat fails first.
bool executable(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0777) == 0755;
}
}  // namespace

TEST(InstallLayout, InstallFolderAndItsSiblings) {
  testkit::TempHome home;
  // The call creates the folder as well as naming it, which the is_directory check below depends
  // on.
  auto d = component_install_dir("piper", "2023.11.14-2");
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(*d, home.data() / "Lumanto/components/piper/2023.11.14-2/linux-x86_64");
  EXPECT_TRUE(fs::is_directory(*d));
  EXPECT_EQ(staging_dir_of(*d).filename(), "linux-x86_64.staging");
  EXPECT_EQ(backup_dir_of(*d).filename(), "linux-x86_64.bak");
  // Each of these would change the depth of the path: an empty version or "." adds no level, ".."
  // climbs out, and a separator adds one. The backslash is refused although Linux allows it in
  // file names.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
    auto r = component_install_dir("piper", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), core::AppError::Kind::Validation) << bad;
  }
  EXPECT_FALSE(component_install_dir("../x", "1"));
}

TEST(InstallLayout, FindEntrypoint) {
  testkit::TempDir dir;
  fs::path f = dir.path();
  // The file lies six folders down and differs from the wanted name in case, yet it is found. The
  // piper file below lies eight folders down and is not, so the depth limit falls between the two.
  testkit::write_file(f / "a/b/c/d/e/f/TESSERACT", "x");
  EXPECT_EQ(*find_entrypoint(f, "tesseract"), f / "a/b/c/d/e/f/TESSERACT");
  testkit::write_file(f / "deep/1/2/3/4/5/6/7/piper", "x");
  auto deep = find_entrypoint(f, "piper");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().display(), "Validación: Entrypoint no encontrado: piper");
  testkit::write_file(f / "tesseract", "top");
  EXPECT_EQ(*find_entrypoint(f, "tesseract"), f / "tesseract");
  // A folder that bears the wanted name does not count as an entrypoint.
  fs::create_directories(f / "dir/only");
  EXPECT_FALSE(find_entrypoint(f, "only"));
}

TEST(InstallLayout, StagedInstallSwapsAndAFailureKeepsTheOldInstall) {
  testkit::TempHome home;
  auto d = component_install_dir("piper", "1");
  ASSERT_TRUE(d);
  testkit::TempDir dir;
  fs::path v1 = dir.path() / "v1.tgz", bad = dir.path() / "bad.tgz", empty = dir.path() / "empty.tgz";
  // Packed as 0644 on purpose: the later check for 0755 then shows that the install sets the mode
  // itself and does not rely on the archive.
  testkit::write_archive(v1, testkit::ArchiveFormat::Tgz, {{"piper/piper", "#!/bin/sh\necho v1\n", T::File, 0644}});
  // The entrypoint in this package is valid, so the link alone causes the refusal. The "v2" text
  // must never reach the installed path.
  testkit::write_archive(bad, testkit::ArchiveFormat::Tgz,
                         {{"piper/piper", "v2"}, {"link", "", T::Symlink, 0777, 1, "piper/piper"}});
  // An archive with no items unpacks without error and fails only at the entrypoint lookup, so its
  // message differs from that of the link case.
  testkit::write_archive(empty, testkit::ArchiveFormat::Tgz, {});

  auto exe = install_via_staging(v1, *d, "piper", extract_tgz_archive);
  ASSERT_TRUE(exe) << exe.error().display();
  EXPECT_EQ(*exe, *d / "piper/piper");
  EXPECT_TRUE(executable(*exe));

  auto refused = install_via_staging(bad, *d, "piper", extract_tgz_archive);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Validación: Enlaces simbólicos rechazados en archivo");
  // The path returned by the first install must still hold the v1 script, which shows that the
  // failed attempt left the live folder alone.
  EXPECT_EQ(testkit::read_file(*exe), "#!/bin/sh\necho v1\n");

  auto no_entry = install_via_staging(empty, *d, "piper", extract_tgz_archive);
  ASSERT_FALSE(no_entry);
  EXPECT_EQ(no_entry.error().display(), "Validación: Entrypoint no encontrado: piper");
  EXPECT_EQ(testkit::read_file(*exe), "#!/bin/sh\necho v1\n");

  // A second good install replaces the tree and leaves no siblings behind,
  // even when the old tree holds read-only files.
  fs::permissions(*exe, fs::perms(0444));
  ASSERT_TRUE(install_via_staging(v1, *d, "piper", extract_tgz_archive));
  EXPECT_FALSE(fs::exists(staging_dir_of(*d)));
  EXPECT_FALSE(fs::exists(backup_dir_of(*d)));
}

TEST(InstallLayout, RawInstallReplacesOnlyTheEntrypoint) {
  testkit::TempDir dir;
  fs::path d = dir.path() / "install";
  // This neighbour tells a raw install from a staged one: a staged install replaces the whole
  // folder, while here the file has to survive both calls.
  testkit::write_file(d / "other.txt", "keep");
  testkit::write_file(dir.path() / "pkg1", "one");
  testkit::write_file(dir.path() / "pkg2", "two");
  auto a = install_raw_component(dir.path() / "pkg1", d, "yt-dlp");
  ASSERT_TRUE(a);
  auto b = install_raw_component(dir.path() / "pkg2", d, "yt-dlp");
  ASSERT_TRUE(b);
  EXPECT_EQ(testkit::read_file(d / "yt-dlp"), "two");
  EXPECT_TRUE(executable(d / "yt-dlp"));
  EXPECT_EQ(testkit::read_file(d / "other.txt"), "keep");
  // Joined to the install folder, this name would land one level up, so the next check looks there
  // to confirm that nothing was written.
  EXPECT_FALSE(install_raw_component(dir.path() / "pkg1", d, "../escape"));
  EXPECT_FALSE(fs::exists(dir.path() / "escape"));
}

TEST(NsisInstall, UnpacksWith7ZipAndDropsThePluginFolder) {
  testkit::TempHome home;
  testkit::TempDir dir;
  fs::path installer = dir.path() / "setup.exe";
  testkit::write_nsis_installer(installer, {{"tesseract", "#!/bin/sh\necho tesseract 5.5.0\n"},
                                            {"tessdata/eng.traineddata", "data"}},
                                "helper.dll");
  auto d = component_install_dir("tesseract", "5.5.0");
  ASSERT_TRUE(d);
  // A leftover from an earlier install. It has to disappear, because the new tree replaces the
  // folder and is not merged into it.
  testkit::write_file(*d / "old.txt", "old");
  auto exe = install_nsis_component(installer, *d, "tesseract");
  ASSERT_TRUE(exe) << exe.error().display();
  EXPECT_EQ(*exe, *d / "tesseract");
  EXPECT_TRUE(executable(*exe));
  EXPECT_EQ(testkit::read_file(*d / "tessdata/eng.traineddata"), "data");
  EXPECT_FALSE(fs::exists(*d / "$PLUGINSDIR"));
  EXPECT_FALSE(fs::exists(*d / "old.txt"));
  // The probe runs the unpacked script for real, so the version below is the line that the script
  // echoes.
  auto health = probe_component_health(ComponentId::of(K::Tesseract), *exe);
  ASSERT_TRUE(health);
  EXPECT_TRUE(health->healthy);
  EXPECT_EQ(health->version, "tesseract 5.5.0");
}

TEST(NsisInstall, EntrypointOnlyInsidePluginFolderAndCorruptInstallers) {
  testkit::TempHome home;
  testkit::TempDir dir;
  fs::path installer = dir.path() / "setup.exe";
  // Here the only piper file sits in the plugin folder. That folder does not count as installed
  // content, so the lookup fails although the package holds a file with the right name.
  testkit::write_nsis_installer(installer, {{"readme.txt", "r"}}, "piper");
  auto d = component_install_dir("piper", "1");
  ASSERT_TRUE(d);
  testkit::write_file(*d / "piper", "old");
  auto r = install_nsis_component(installer, *d, "piper");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Validación: Tras extraer el instalador NSIS, no se encontró: piper");
  EXPECT_EQ(testkit::read_file(*d / "piper"), "old");

  fs::path corrupt = dir.path() / "corrupt.exe";
  // These bytes form no archive, and 7-Zip ends with code 2, its fatal error. Only the start of
  // the message is compared.
  testkit::write_file(corrupt, std::string(5000, 'z'));
  auto c = install_nsis_component(corrupt, *d, "piper");
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().display().starts_with("Extracción NSIS falló (código 2): ")) << c.error().display();
  EXPECT_EQ(testkit::read_file(*d / "piper"), "old");
}

TEST(NsisInstall, Without7Zip) {
  testkit::TempHome home;
  // The search root names a folder that this test never creates, so 7zz cannot be found. The
  // installer does not exist either, yet the message is about 7-Zip: the tool is looked up before
  // a missing package is reported.
  home.set_env(kSearchRootEnv, (home.root() / "empty-root").string());
  testkit::TempDir dir;
  auto r = install_nsis_component(dir.path() / "x.exe", dir.path() / "d", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "No se encontró 7-Zip embebido (7zz) para instalar componentes NSIS");
}

namespace {
// The shebang and mode 0755 let the probe start the file directly, like a real program.
fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  testkit::write_file(p, "#!/bin/sh\n" + body + "\n", fs::perms(0755));
  return p;
}
}  // namespace

TEST(HealthTest, JudgesExitCodesAndOutput) {
  testkit::TempDir dir;
  struct Case {
    const char* label;
    std::string body;
    bool healthy;
    std::optional<std::string> version;
    std::string message;
  };
  // The version is the first output line, trimmed, and stderr serves when stdout is empty. A blank
  // first line gives no version but stays healthy on exit 0. On failure, stderr text becomes the
  // message; without it the exit code is named, followed by any stdout, as in "salió con el código
  // 1: usage: tool". A signal is named instead of the output. Long text is cut: 500 zeros become
  // 300 plus an ellipsis.
  const std::vector<Case> cases = {
      {"version on stdout", "echo 'GPL Ghostscript 10.04.0 (2024-09-18)'; echo 'Copyright'", true,
       "GPL Ghostscript 10.04.0 (2024-09-18)", "Componente operativo"},
      {"version on stderr only", "echo '  tool 1.2 ' >&2", true, "tool 1.2", "Componente operativo"},
      {"blank first line, exit 0", "echo; echo v", true, std::nullopt, "Componente operativo"},
      {"blank first line, exit 1", "echo; echo v; echo err >&2; exit 1", false, std::nullopt, "Prueba fallida: err"},
      {"usage text, exit 1", "echo 'usage: tool'; exit 1", false, std::nullopt,
       "Prueba fallida: salió con el código 1: usage: tool"},
      {"traceback, exit 1",
       "echo 'Traceback (most recent call last):' >&2; echo '  File \"yt_dlp/__main__.py\"' >&2; exit 1", false,
       std::nullopt, "Prueba fallida: Traceback (most recent call last):\n  File \"yt_dlp/__main__.py\""},
      {"exit 3, no output", "exit 3", false, std::nullopt, "Prueba fallida: salió con el código 3"},
      {"loader failure, exit 127", "echo 'tool: error while loading shared libraries: libx.so' >&2; exit 127",
       false, std::nullopt, "Prueba fallida: tool: error while loading shared libraries: libx.so"},
      {"killed by a signal", "echo partial; kill -KILL $$", false, std::nullopt,
       "Prueba fallida: terminó por la señal 9 (SIGKILL)"},
      {"a long complaint is cut", "printf '%0500d' 0 >&2; exit 2", false, std::nullopt,
       "Prueba fallida: " + std::string(300, '0') + "…"},
      {"carriage return", "printf 'v 1\\r\\nmore'", true, "v 1", "Componente operativo"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The index gives each case its own script file, so no case overwrites a program that was run
    // before.
    fs::path exe = script(dir.path(), "t" + std::to_string(i), c.body);
    auto r = probe_component_health(ComponentId::of(K::Piper), exe);
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(r->healthy, c.healthy) << c.label;
    EXPECT_EQ(r->version, c.version) << c.label;
    EXPECT_EQ(r->message, c.message) << c.label;
  }
}

TEST(HealthTest, AProgramThatHangsFailsOnItsTimeLimitAndSaysSo) {
  testkit::TempDir dir;
  // With exec, sleep takes over the shell's process, so stopping the probed process leaves no
  // child behind. The line echoed first must not make the program count as healthy.
  fs::path exe = script(dir.path(), "hangs", "echo starting; exec sleep 30");
  auto r = probe_component_health(ComponentId::of(K::Ghostscript), exe, std::chrono::seconds(1));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->healthy);
  EXPECT_EQ(r->message, "Prueba fallida: no terminó en 1 s");
}

TEST(HealthTest, VersionFlagsAndUnstartablePrograms) {
  testkit::TempDir dir;
  // The script prints its own arguments, so the reported version is the very flag that the probe
  // passed for that kind.
  fs::path echo_args = script(dir.path(), "args", "echo \"$@\"");
  EXPECT_EQ(probe_component_health(ComponentId::of(K::Ghostscript), echo_args)->version, "-version");
  EXPECT_EQ(probe_component_health(ComponentId::of(K::Ffmpeg), echo_args)->version, "-version");
  EXPECT_EQ(probe_component_health(ComponentId::of(K::YtDlp), echo_args)->version, "--version");
  EXPECT_EQ(probe_component_health(ComponentId::of(K::Libreoffice), echo_args)->version, "--version");

  fs::path no_exec = dir.path() / "noexec";
  // Without the execute bit the process cannot start. That is an error result, unlike a program
  // that starts and fails, which yields a value with healthy set to false.
  testkit::write_file(no_exec, "#!/bin/sh\necho hi\n", fs::perms(0644));
  auto r = probe_component_health(ComponentId::of(K::Piper), no_exec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "No se pudo ejecutar el proceso: Permission denied");

  fs::path lib = dir.path() / "libpdfium.so";
  // The content is no real library. Pdfium is judged by the presence of the file and is not run,
  // and a missing file is an unhealthy verdict, not an error.
  testkit::write_file(lib, "elf");
  auto present = probe_component_health(ComponentId::of(K::Pdfium), lib);
  EXPECT_TRUE(present->healthy);
  EXPECT_EQ(present->message, "Biblioteca presente");
  fs::remove(lib);
  auto gone = probe_component_health(ComponentId::of(K::Pdfium), lib);
  EXPECT_FALSE(gone->healthy);
  EXPECT_FALSE(gone->version);
  EXPECT_EQ(gone->message, "DLL no encontrada");
}

TEST(HealthTest, ThisMachinesProgramsAreFoundAndRun) {
  testkit::TempHome home;
  for (auto kind : {K::Ghostscript, K::Tesseract, K::Ffmpeg, K::YtDlp, K::Libreoffice}) {
    ComponentId id = ComponentId::of(kind);
    auto exe = system_search(id);
    // The host must have all five programs installed, since the first one missing ends the test
    // here.
    ASSERT_TRUE(exe) << component_key(id);
    auto r = probe_component_health(id, *exe);
    ASSERT_TRUE(r) << component_key(id) << ": " << r.error().display();
    EXPECT_TRUE(r->healthy) << component_key(id) << ": " << r->message;
    EXPECT_TRUE(r->version) << component_key(id);
  }
}
