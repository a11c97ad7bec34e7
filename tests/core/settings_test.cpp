/*
 * Checks application settings kept as one JSON text in a database row, and the rules for accepting
 * a tool's path. Two helpers read and plant that row directly, so a test can see what loading
 * stored or feed it a faulty record. Loading goes through the database, while the parser is also
 * tested on bare strings. The tool checks need no database, only files of chosen names and
 * permissions in a temporary folder.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/database.h"
#include "support/temp_home.h"

namespace lumanto {
namespace {

// Returns the raw text as stored, bypassing the parser, or nothing when the row is absent.
// Opening, preparing and stepping are dereferenced unchecked, so they must succeed.
std::optional<std::string> stored_text() {
  auto db = core::open_database();
  auto st = db->prepare("SELECT value FROM settings WHERE key = 'app_settings_v1'");
  if (!*st->step()) return std::nullopt;
  return st->text(0);
}

// Overwrites an existing row, so a test can plant several records in turn. A failed ASSERT here
// leaves only this helper; the calling test carries on.
void store_text(const std::string& text) {
  auto db = core::open_database();
  auto st = db->prepare("INSERT OR REPLACE INTO settings(key, value) VALUES('app_settings_v1', ?1)");
  st->bind(1, text);
  ASSERT_TRUE(st->run());
}

TEST(Settings, FirstLoadStoresTheDefaults) {
  testkit::TempHome home;
  auto s = core::load_app_settings();
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(*s, core::AppSettings{});
  // Compares the text byte for byte, so the order of the fields and the lack of spaces count. A
  // new or moved field changes this expectation.
  EXPECT_EQ(stored_text(),
            R"({"output_folder":"","language":"es","start_with_windows":false,"ffmpeg_path":"","ytdlp_path":"",)"
            R"("piper_path":"","libreoffice_path":"","tesseract_path":"","ghostscript_path":"","groq_api_key":""})");
}

// Parses bare strings. A null error marks a text that must read; otherwise the message must match
// exactly.
TEST(Settings, ReaderRules) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  };
  // The first three fields are required. An unknown field is skipped, even with a repeated key
  // inside it, but a repeated known field is refused. The tool paths may be absent, yet null is
  // not accepted in place of a string.
  const Case cases[] = {
      {R"({"output_folder":"/o","language":"en","start_with_windows":true})", nullptr},
      {R"({"output_folder":"/o","language":"en","start_with_windows":true,"extra":{"a":1,"a":2}})", nullptr},
      {R"({"output_folder":"/o","start_with_windows":true})", "missing field `language`"},
      {R"({"language":"es","start_with_windows":true})", "missing field `output_folder`"},
      {R"({"output_folder":"","language":"es"})", "missing field `start_with_windows`"},
      {R"({"output_folder":"","language":"es","language":"en","start_with_windows":false})",
       "duplicate field `language`"},
      {R"({"output_folder":5,"language":"es","start_with_windows":false})",
       "invalid type: integer `5`, expected a string"},
      {R"({"output_folder":"","language":"es","start_with_windows":"no"})",
       "invalid type: string \"no\", expected a boolean"},
      {R"({"output_folder":"","language":"es","start_with_windows":false,"ffmpeg_path":null})",
       "invalid type: null, expected a string"},
      {R"([1])", "invalid type: sequence, expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    auto r = core::parse_app_settings(c.text);
    if (c.error == nullptr) {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a good result.
      EXPECT_TRUE(r) << c.text << ": " << r.error().display();
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().display(), c.error) << c.text;
    }
  }
  auto garbage = core::parse_app_settings("{nope");
  ASSERT_FALSE(garbage);
  // Only a fragment is checked; the rest of the parser's message is left open.
  EXPECT_NE(garbage.error().display().find("parse error"), std::string::npos);
}

TEST(Settings, MissingOptionalFieldsLoadEmptyAndAFaultyRecordFailsEveryLoad) {
  testkit::TempHome home;
  // Holds just the three required fields, so the tool paths and the key have to come from their
  // defaults.
  store_text(R"({"output_folder":"/x","language":"en","start_with_windows":true})");
  auto s = core::load_app_settings();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->output_folder, "/x");
  EXPECT_TRUE(s->start_with_windows);
  EXPECT_EQ(s->ffmpeg_path, "");
  EXPECT_EQ(s->groq_api_key, "");

  // Replaces the good record with one lacking "language"; the load must report it and not fall
  // back to defaults.
  store_text(R"({"output_folder":"/x","start_with_windows":true})");
  auto bad = core::load_app_settings();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "missing field `language`");
  // Saving still works, since it does not load first.
  core::AppSettings fresh;
  fresh.language = "en";
  // Saving overwrites the faulty row, which is what makes the next load succeed.
  ASSERT_TRUE(core::save_app_settings(fresh));
  EXPECT_EQ(core::load_app_settings()->language, "en");
}

// The result is the message to show, or nothing when the file is accepted. Each row therefore pins
// both the verdict and the wording.
TEST(Settings, ValidateToolExecutable) {
  testkit::TempDir dir;
  // Makes a one-byte file and returns its path. Even such a file is accepted, so the verdicts rest
  // on name, kind and permissions, not on content.
  auto make = [&](const std::string& name, bool executable = true) {
    auto p = dir.path() / name;
    std::ofstream(p) << "x";
    using std::filesystem::perms;
    // The permissions are replaced, not added to: 0750 for an executable file, 0640 for the other.
    std::filesystem::permissions(p, executable ? perms::owner_all | perms::group_read | perms::group_exec
                                               : perms::owner_read | perms::owner_write | perms::group_read);
    return p.string();
  };
  // The folder bears an accepted name, so its kind is the only reason left to refuse it.
  std::filesystem::create_directories(dir.path() / "folder" / "ffmpeg");
  std::filesystem::create_directories(dir.path() / "loop");
  // A relative target is resolved from the link's own folder, so this link points at itself.
  std::filesystem::create_symlink("ffmpeg", dir.path() / "loop" / "ffmpeg");
  const std::string not_executable = "El archivo no tiene permiso de ejecución. Elige el programa instalado.";
  const std::string missing = "El archivo no existe. Elige el ejecutable instalado, no el instalador.";
  const std::string installer =
      "Ese archivo parece un instalador. Elige el programa ya instalado (por ejemplo gs).";
  struct Case {
    std::string tool, path;
    std::optional<std::string> message;
  };
  // The files are made while this list is built, so they exist before the first check. Case is
  // ignored (FFMPEG.EXE passes), and an installer's name gets its own message ahead of the tool's.
  // The name is judged before the permission: "gs-without-x" is refused for its name although it
  // also lacks the execute bit. A tool without a name rule, such as "other", still needs that bit.
  const std::vector<Case> cases = {
      {"ffmpeg", make("FFMPEG.EXE"), std::nullopt},
      {"ffmpeg", make("ffmpeg"), std::nullopt},
      {"ffmpeg", (dir.path() / "folder" / "ffmpeg").string(),
       "La ruta es una carpeta. Elige el ejecutable instalado dentro de ella."},
      {"ffmpeg", (dir.path() / "loop" / "ffmpeg").string(),
       "La ruta es un enlace que no lleva a ningún archivo (bucle de enlaces)."},
      {"ffmpeg", (dir.path() / "nothing").string(), missing},
      {"ffmpeg", make("ffprobe"), "Para FFmpeg elige el programa ffmpeg."},
      {"ffmpeg", make("ffmpeg-setup.exe"), installer},
      {"piper", make("Install-piper"), installer},
      {"yt-dlp", make("my_yt-dlp_linux"), std::nullopt},
      {"yt-dlp", make("ytdlp2"), std::nullopt},
      {"yt-dlp", make("youtube-dl"), "Para yt-dlp elige el programa yt-dlp."},
      {"piper", make("piper.exe"), std::nullopt},
      {"piper", make("piper2"), "Para Piper elige el programa piper."},
      {"tesseract", make("tesseract"), std::nullopt},
      {"tesseract", make("tess"), "Para Tesseract elige el programa tesseract."},
      {"ghostscript", make("gs"), std::nullopt},
      {"ghostscript", make("gswin32c.exe"), std::nullopt},
      {"ghostscript", make("ghostscript"),
       "Para Ghostscript elige el programa gs (normalmente en /usr/bin), no el instalador."},
      {"libreoffice", make("soffice.exe"), std::nullopt},
      {"libreoffice", make("libreoffice7.6"), std::nullopt},
      {"libreoffice", make("winword.exe"), "Para LibreOffice elige el programa soffice."},
      {"other", make("anything"), std::nullopt},
      {"tesseract", make("tesseract.exe", false), not_executable},
      {"ghostscript", make("gs-without-x", false),
       "Para Ghostscript elige el programa gs (normalmente en /usr/bin), no el instalador."},
      {"other", make("anything-without-x", false), not_executable},
  };
  for (const auto& c : cases) EXPECT_EQ(core::validate_tool_executable(c.tool, c.path), c.message) << c.tool << " " << c.path;
}

}  // namespace
}  // namespace lumanto
