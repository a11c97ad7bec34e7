/*
 * Covers the way from a component name to a program path, along with the catalogue and the JSON
 * built from it. Ids are parsed first, then resolution picks the installed row, the user's path or
 * a system search, in that order. FakeMachine points the system search at a temporary folder. The
 * search tests add files from lowest to highest priority and search again after each one, so the
 * order of the add calls is part of what they check.
 */
#include <gtest/gtest.h>

#include "components/catalog.h"
#include "components/models.h"
#include "components/system_search.h"
#include "components/verifier.h"
#include "package_builder.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace lumanto;
using namespace lumanto::components;
using K = ComponentId::Kind;

TEST(ComponentIds, ParseAndKey) {
  struct Case {
    const char* text;
    std::optional<ComponentId> id;
    const char* key;
  };
  // "ytdlp" is accepted as input, but its key comes back as "yt-dlp", so text and key do not
  // always round-trip. The two prefixed kinds accept an empty suffix and keep its letter case.
  // Matching is exact otherwise: capitals or a leading space give no id.
  const Case cases[] = {
      {"ghostscript", ComponentId::of(K::Ghostscript), "ghostscript"},
      {"tesseract", ComponentId::of(K::Tesseract), "tesseract"},
      {"libreoffice", ComponentId::of(K::Libreoffice), "libreoffice"},
      {"ffmpeg", ComponentId::of(K::Ffmpeg), "ffmpeg"},
      {"yt-dlp", ComponentId::of(K::YtDlp), "yt-dlp"},
      {"ytdlp", ComponentId::of(K::YtDlp), "yt-dlp"},
      {"piper", ComponentId::of(K::Piper), "piper"},
      {"pdfium", ComponentId::of(K::Pdfium), "pdfium"},
      {"tesseract-lang-spa", ComponentId::of(K::TesseractLang, "spa"), "tesseract-lang-spa"},
      {"tesseract-lang-", ComponentId::of(K::TesseractLang, ""), "tesseract-lang-"},
      {"piper-voice-es_ES-x", ComponentId::of(K::PiperVoice, "es_ES-x"), "piper-voice-es_ES-x"},
      {"piper-voice-", ComponentId::of(K::PiperVoice, ""), "piper-voice-"},
      {"Ghostscript", std::nullopt, ""},
      {"YTDLP", std::nullopt, ""},
      {" ffmpeg", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto id = parse_component_id(c.text);
    EXPECT_EQ(id, c.id) << c.text;
    // For text that gives no id there is no key to compare, and the optional must not be
    // dereferenced.
    if (id) {
      EXPECT_EQ(component_key(*id), c.key) << c.text;
    }
  }
}

TEST(ComponentIds, SourceAndHealthTexts) {
  EXPECT_EQ(parse_source("user_provided"), ComponentSource::UserProvided);
  EXPECT_EQ(parse_source("system"), ComponentSource::System);
  // Unrecognised text does not fail but falls back to a default: Managed for a source, Unknown for
  // a health. Matching is case-sensitive, so "System" already counts as unrecognised.
  EXPECT_EQ(parse_source("System"), ComponentSource::Managed);
  EXPECT_EQ(parse_health("healthy"), ComponentHealth::Healthy);
  EXPECT_EQ(parse_health("missing"), ComponentHealth::Missing);
  EXPECT_EQ(parse_health("HEALTHY"), ComponentHealth::Unknown);
}

TEST(ComponentError, DisplayAndConversions) {
  EXPECT_EQ(ComponentError::validation("x").display(), "Validación: x");
  EXPECT_EQ(ComponentError::not_installable("x").display(), "Componente no instalable automáticamente: x");
  EXPECT_EQ(ComponentError::cancelled().display(), "Cancelado");
  EXPECT_EQ(ComponentError::io("disk").display(), "I/O: disk");
  EXPECT_EQ(ComponentError::msg("plain").display(), "plain");
  // An error of another kind keeps its full display text, prefix included. A validation error, one
  // line down, is mapped to the matching component kind and so gains the Spanish prefix.
  EXPECT_EQ(ComponentError::from(core::AppError::db("locked")).display(), "Database: locked");
  EXPECT_EQ(ComponentError::from(core::AppError::validation("v")).display(), "Validación: v");
  // On the way back, a component that is not installable becomes a validation error and loses its
  // own prefix.
  EXPECT_EQ(ComponentError::not_installable("n").to_app_error().display(), "Validation: n");
  EXPECT_EQ(ComponentError::io("e").to_app_error().display(), "I/O: e");
  // An I/O fault turns into a plain message, so the "I/O: " prefix is then part of the text and
  // code that looks at the kind can no longer tell it apart.
  EXPECT_EQ(ComponentError::io("e").to_app_error().kind(), core::AppError::Kind::Message);
}

namespace {

// A fake machine: every system folder under the search root, HOME beside it.
struct FakeMachine {
  testkit::TempHome home;
  // Must stay declared after home: members are initialised in declaration order, and this one
  // calls home.root().
  fs::path root = home.root() / "sysroot";
  FakeMachine() {
    fs::create_directories(root);
    // From here on the searches in a test look under the temporary root, so programs installed on
    // the host do not affect the result.
    home.set_env(kSearchRootEnv, root.string());
  }
  // A leading "~/" places the file under the temporary home, anything else under the search root.
  // Do not pass a path that starts with "/", because joining an absolute path discards the root
  // and would write to the real system.
  fs::path add(const std::string& rel) {
    fs::path p = rel.starts_with("~/") ? home.root() / rel.substr(2) : root / rel;
    testkit::write_file(p, "#!/bin/sh\necho ok\n", fs::perms(0755));
    return p;
  }
};

}  // namespace

TEST(Resolution, PrecedenceOfRowUserPathAndSystem) {
  FakeMachine m;
  // All three candidates exist at the same time, so a case is decided by precedence and not by a
  // file being absent.
  fs::path managed = m.add("managed/gs");
  fs::path user = m.add("user/gs");
  fs::path system = m.add("usr/bin/gs");
  // Marked unhealthy on purpose: the row still wins, and its health is handed on unchanged.
  InstalledComponent row{"ghostscript", "10.0", managed.parent_path(), managed, 1, std::nullopt, "", ComponentSource::Managed, ComponentHealth::Unhealthy};
  InstalledComponent no_exe = row;
  no_exe.executable_path.reset();
  InstalledComponent missing_exe = row;
  // This path is never created. A row whose program is gone is passed over in favour of the next
  // source.
  missing_exe.executable_path = m.root / "gone/gs";

  struct Case {
    const char* name;
    std::optional<InstalledComponent> row;
    std::optional<std::string> user;
    fs::path want;
    ComponentSource source;
  };
  // The user's path is trimmed before use. If it is blank, missing or a folder, it is skipped
  // without an error and the system search decides.
  const Case cases[] = {
      {"row wins", row, "  " + user.string() + " ", managed, ComponentSource::Managed},
      {"row without exe", no_exe, user.string(), user, ComponentSource::UserProvided},
      {"row with missing exe", missing_exe, user.string(), user, ComponentSource::UserProvided},
      {"trimmed user path", std::nullopt, "\t" + user.string() + "  ", user, ComponentSource::UserProvided},
      {"blank user path", std::nullopt, "   ", system, ComponentSource::System},
      {"user path is a folder", std::nullopt, user.parent_path().string(), system, ComponentSource::System},
      {"user path missing", std::nullopt, (m.root / "nope").string(), system, ComponentSource::System},
  };
  for (const auto& c : cases) {
    auto r = resolve_with(ComponentId::of(K::Ghostscript), c.row, c.user);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->executable_path, c.want) << c.name;
    EXPECT_EQ(r->source, c.source) << c.name;
    EXPECT_EQ(r->component_id, "ghostscript");
    // Only a row knows a version and a health. A path from the user or the system comes back with
    // no version and an Unknown health, as resolving does not run the program.
    if (c.source == ComponentSource::Managed) {
      EXPECT_EQ(r->version, "10.0");
      EXPECT_EQ(r->health, ComponentHealth::Unhealthy);
    } else {
      EXPECT_FALSE(r->version);
      EXPECT_EQ(r->health, ComponentHealth::Unknown);
    }
  }
}

TEST(Resolution, NothingFoundAndComponentsWithoutSearch) {
  FakeMachine m;
  EXPECT_FALSE(resolve_with(ComponentId::of(K::Ghostscript), std::nullopt, std::nullopt));
  // pdfium, language packs and voices only resolve from their row.
  fs::path lib = m.add("usr/bin/pdfium");
  // The file exists and is even given as the user's path, yet nothing is found, so the kind of
  // component decides here.
  EXPECT_FALSE(resolve_with(ComponentId::of(K::Pdfium), std::nullopt, lib.string()));
  EXPECT_FALSE(resolve_with(ComponentId::of(K::TesseractLang, "spa"), std::nullopt, std::nullopt));
  EXPECT_EQ(not_available_text(ComponentId::of(K::TesseractLang, "spa")),
            "Componente no disponible: tesseract-lang-spa. Instálalo desde Ajustes → Componentes.");
}

TEST(SystemSearch, FixedFoldersAndVersionFolders) {
  FakeMachine m;
  EXPECT_FALSE(system_search(ComponentId::of(K::Ghostscript)));
  // Version folders by name bytes, not by version: "gs9.56.1" sorts after "gs10.02.0".
  fs::path v10 = m.add("opt/gs/gs10.02.0/bin/gs");
  fs::path v9 = m.add("opt/gs/gs9.56.1/bin/gs");
  // The names differ at the third character, '9' against '1', and the folder that sorts last is
  // taken.
  EXPECT_EQ(system_search(ComponentId::of(K::Ghostscript)), v9);
  // Fixed folders come before version folders. For Ghostscript, usr/bin then beats usr/local/bin,
  // the reverse of the ffmpeg order tested below.
  fs::path local = m.add("usr/local/bin/gs");
  EXPECT_EQ(system_search(ComponentId::of(K::Ghostscript)), local);
  fs::path usr = m.add("usr/bin/gs");
  EXPECT_EQ(system_search(ComponentId::of(K::Ghostscript)), usr);
  (void)v10;

  // The version is part of the folder name under opt. The unversioned folder in usr/lib, added
  // next, takes precedence over it.
  fs::path lo = m.add("opt/libreoffice7.6/program/soffice");
  EXPECT_EQ(system_search(ComponentId::of(K::Libreoffice)), lo);
  fs::path lo_lib = m.add("usr/lib/libreoffice/program/soffice");
  EXPECT_EQ(system_search(ComponentId::of(K::Libreoffice)), lo_lib);

  EXPECT_FALSE(system_search(ComponentId::of(K::Tesseract)));
  fs::path tess = m.add("usr/local/bin/tesseract");
  EXPECT_EQ(system_search(ComponentId::of(K::Tesseract)), tess);
}

TEST(SystemSearch, ProgramSearchOrder) {
  FakeMachine m;
  // Release folders under /opt are searched as trees, down to three levels.
  m.add("opt/ffmpeg-6.1-amd64-static/a/b/c/d/ffmpeg");
  // This copy lies four folders below its release folder, one more than the search descends. The
  // next lies three below and is found, even though its folder has "FFmpeg" in mixed case and in
  // the middle of the name.
  EXPECT_FALSE(system_search(ComponentId::of(K::Ffmpeg)));
  fs::path deep = m.add("opt/Example.FFmpeg_1.0/a/b/c/ffmpeg");
  EXPECT_EQ(system_search(ComponentId::of(K::Ffmpeg)), deep);
  // Each file added from here on outranks those before it: the package folder in the home, its bin
  // folder, opt/ffmpeg, usr/bin, usr/local/bin and finally ~/.local/bin. Reordering these
  // additions would hide a wrong priority.
  fs::path home_pkg = m.add("~/ffmpeg/ffmpeg");
  EXPECT_EQ(system_search(ComponentId::of(K::Ffmpeg)), home_pkg);
  fs::path home_pkg_bin = m.add("~/ffmpeg/bin/ffmpeg");
  EXPECT_EQ(system_search(ComponentId::of(K::Ffmpeg)), home_pkg_bin);
  fs::path opt_pkg = m.add("opt/ffmpeg/ffmpeg");
  EXPECT_EQ(system_search(ComponentId::of(K::Ffmpeg)), opt_pkg);
  fs::path usr = m.add("usr/bin/ffmpeg");
  EXPECT_EQ(system_search(ComponentId::of(K::Ffmpeg)), usr);
  fs::path local = m.add("usr/local/bin/ffmpeg");
  EXPECT_EQ(system_search(ComponentId::of(K::Ffmpeg)), local);
  fs::path user_bin = m.add("~/.local/bin/ffmpeg");
  EXPECT_EQ(system_search(ComponentId::of(K::Ffmpeg)), user_bin);

  // Within one folder the first file name wins; across folders the folder order.
  fs::path ytdlp_alias = m.add("usr/bin/ytdlp");
  EXPECT_EQ(system_search(ComponentId::of(K::YtDlp)), ytdlp_alias);
  fs::path ytdlp = m.add("usr/bin/yt-dlp");
  EXPECT_EQ(system_search(ComponentId::of(K::YtDlp)), ytdlp);
  // The alias in usr/local/bin beats the proper name in usr/bin, so all names are tried in one
  // folder before the search moves on to the next.
  fs::path early = m.add("usr/local/bin/ytdlp");
  EXPECT_EQ(system_search(ComponentId::of(K::YtDlp)), early);
}

TEST(SystemSearch, EmptyHomeCountsAsUnset) {
  FakeMachine m;
  m.home.set_env("HOME", "");
  // No relative "ffmpeg/bin" is built from an empty HOME.
  fs::path cwd_decoy = fs::current_path() / ".local/bin/ffmpeg";
  // A precondition: with such a file in the current folder, a failure below could not be put down
  // to the search itself.
  ASSERT_FALSE(fs::exists(cwd_decoy));
  EXPECT_FALSE(system_search(ComponentId::of(K::Ffmpeg)));
  // An empty HOME drops only the folders based on it; the system folders are still searched.
  fs::path usr = m.add("usr/bin/ffmpeg");
  EXPECT_EQ(system_search(ComponentId::of(K::Ffmpeg)), usr);
}

TEST(ExternalToolCommand, WorkingFolderAndStdin) {
  // Nothing needs to exist at this path, since the command is only built here and not run. The
  // working folder is the one that holds the program.
  auto cmd = external_tool_command("/opt/tools/ffmpeg/bin/ffmpeg");
  EXPECT_EQ(cmd.program, fs::path("/opt/tools/ffmpeg/bin/ffmpeg"));
  EXPECT_EQ(cmd.working_dir, fs::path("/opt/tools/ffmpeg/bin"));
  EXPECT_FALSE(cmd.stdin_data);
  // A bare name has no parent folder, so the current folder is used in place of an empty path.
  auto bare = external_tool_command("ffmpeg");
  EXPECT_EQ(bare.working_dir, fs::current_path());
}

TEST(Catalog, SevenEntriesInOrder) {
  auto cat = builtin_component_catalog();
  std::vector<std::string> keys;
  for (const auto& e : cat) keys.push_back(component_key(e.id));
  EXPECT_EQ(keys, (std::vector<std::string>{"ghostscript", "tesseract", "libreoffice", "ffmpeg", "yt-dlp", "piper",
                                            "pdfium"}));
  for (const auto& e : cat) {
    ASSERT_TRUE(e.estimated_size_bytes);
    // The addresses are optional, so each is tested for a value before its text is read.
    for (const auto& url : {e.license_url, e.homepage_url, e.official_install_url})
      EXPECT_TRUE(url && url->starts_with("https://")) << component_key(e.id);
  }
  // The indices rely on the order checked above: 0 is ghostscript, 3 ffmpeg, 5 piper and 6 pdfium.
  // A new entry placed earlier in the catalogue shifts them.
  EXPECT_EQ(cat[0].distribution_mode, DistributionMode::DetectSystemInstallation);
  EXPECT_EQ(cat[3].distribution_mode, DistributionMode::DownloadManaged);
  EXPECT_TRUE(cat[3].redistribution_restricted);
  EXPECT_EQ(cat[5].description, "Voz local de mayor calidad; Lumanto lo descarga y prepara automáticamente.");
  EXPECT_TRUE(cat[6].required_by.empty());
}

TEST(Catalog, InfoJsonMemberOrderNullsAndUserPath) {
  auto cat = builtin_component_catalog();
  // Most fields stay at their defaults, so the JSON shows how unset values are written: version
  // and source appear as null, and the empty required_by list as an array.
  ComponentInfo info;
  info.id = "pdfium";
  info.display_name = cat[6].display_name;
  info.required_by = cat[6].required_by;
  info.health = ComponentHealth::Missing;
  Json j = to_json(info);
  std::vector<std::string> members;
  // The iteration order is the order in which the members are written, so this comparison also
  // fails if a member is moved.
  for (auto it = j.begin(); it != j.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"id", "display_name", "description", "required_by", "distribution_mode",
                                               "status", "version", "estimated_size_bytes", "license_name",
                                               "license_url", "homepage_url", "official_install_url", "can_install",
                                               "can_update", "can_repair", "can_uninstall", "installable", "health",
                                               "source", "executable_path", "active_job_id", "progress"}));
  EXPECT_TRUE(j["required_by"].is_array());
  EXPECT_TRUE(j["version"].is_null());
  EXPECT_TRUE(j["source"].is_null());
  EXPECT_EQ(j["health"], "missing");
  // Unlike the optional members above, user_path is left out altogether while unset, which is why
  // the list of names does not include it.
  info.user_path = "/x/ffmpeg";
  EXPECT_EQ(to_json(info)["user_path"], "/x/ffmpeg");
}

TEST(Catalog, ProgressJsonWritesShortFloatsAndNullForNonFinite) {
  // The percentage is a float and must be written with the fewest digits that read back as the
  // same float. Widened to double first, 100/3 would come out as 33.33333206176758.
  ComponentProgress p{"yt-dlp", "j", InstallPhase::Downloading, 10, 30, 100.0f / 3.0f, "m"};
  EXPECT_EQ(to_json(p).dump(),
            R"({"component_id":"yt-dlp","job_id":"j","phase":"downloading","downloaded_bytes":10,"total_bytes":30,"percentage":33.333332,"message":"m"})");
  p.percentage = 0.1f;
  EXPECT_EQ(to_json(p)["percentage"].dump(), "0.1");
  // The division gives infinity, for which JSON has no number, so null is written.
  p.percentage = 1.0f / 0.0f;
  EXPECT_TRUE(to_json(p)["percentage"].is_null());
  p.total_bytes.reset();
  EXPECT_TRUE(to_json(p)["total_bytes"].is_null());
  // The label is capitalised, while the phase in the JSON above is in lower case, so the two texts
  // are not interchangeable.
  EXPECT_EQ(phase_label(InstallPhase::Verifying), "Verifying");
}
