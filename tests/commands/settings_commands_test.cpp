/*
 * Runs get_settings and save_settings through the dispatcher and compares three things: the reply,
 * the raw text of the settings row, and what the core loaders read back. A record sent by a test
 * starts from the defaults with a few fields replaced, so a refusal comes from the field the test
 * changed. The API key takes a path of its own: it must be blank in replies and absent from the
 * row, yet still load through core::load_groq_key.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/database.h"
#include "core/groq_keys.h"
#include "core/settings.h"
#include "support/dispatch_fixture.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;

// Reads the column itself rather than going through the settings parser, so a test sees exactly
// what was written. The row must already exist, which is why tests run a command that stores
// settings first.
std::string stored_text() {
  auto db = core::open_database();
  auto st = db->prepare("SELECT value FROM settings WHERE key = 'app_settings_v1'");
  EXPECT_TRUE(*st->step());
  return st->text(0);
}

// A save needs the full record, since one absent field is enough for a refusal. Starting from the
// defaults supplies the rest.
Json settings_with(std::initializer_list<std::pair<const char*, Json>> fields) {
  Json s = core::to_json(core::AppSettings{});
  for (const auto& [k, v] : fields) s[k] = v;
  return s;
}

class SettingsCommands : public ::testing::Test, protected testkit::DispatchFixture {};

TEST_F(SettingsCommands, GetSettingsStoresDefaultsOnFirstUse) {
  auto r = run("get_settings");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.dump(), core::to_json(core::AppSettings{}).dump());
  // Both checks compare serialized text, so the reply and the row must match the defaults in form
  // as well as in value.
  EXPECT_EQ(stored_text(), core::to_json(core::AppSettings{}).dump());
}

TEST_F(SettingsCommands, ToolPathsAreCheckedInOrderAndNothingIsSavedOnAFailure) {
  testkit::TempDir dir;
  std::ofstream(dir.path() / "gs") << "x";
  fs::permissions(dir.path() / "gs", fs::perms(0755));
  std::ofstream(dir.path() / "notffmpeg") << "x";
  ASSERT_TRUE(run("get_settings").ok);
  const std::string before = stored_text();

  // Both paths are wrong: one names an existing file that is not ffmpeg, the other names nothing.
  // Only the FFmpeg message comes back, which shows that this path is checked first and that
  // checking stops there.
  auto both_wrong = run("save_settings", {{"settings", settings_with({{"ffmpeg_path", (dir.path() / "notffmpeg").string()},
                                                                       {"ghostscript_path", (dir.path() / "nope").string()}})}});
  ASSERT_FALSE(both_wrong.ok);
  EXPECT_EQ(both_wrong.error(), "Para FFmpeg elige el programa ffmpeg.");
  EXPECT_EQ(stored_text(), before);

  // Blank paths are not checked and, like every path, are stored as sent.
  const std::string gs = "  " + (dir.path() / "gs").string() + " ";
  // The spaces around the path must not fail the check, though the file's own name has none.
  auto ok = run("save_settings", {{"settings", settings_with({{"ghostscript_path", gs}, {"ffmpeg_path", "   "},
                                                               {"language", "en"}})}});
  ASSERT_TRUE(ok.ok) << ok.error();
  EXPECT_EQ(ok.value["ghostscript_path"], gs);
  EXPECT_EQ(core::load_app_settings()->ghostscript_path, gs);
  EXPECT_EQ(core::load_app_settings()->ffmpeg_path, "   ");
}

// A stored path whose program went away afterwards must not block a save
// that leaves it as it is; a changed path is still checked.
TEST_F(SettingsCommands, OnlyThePathsASaveChangesAreChecked) {
  testkit::TempDir dir;
  const fs::path gs = dir.path() / "gs";
  std::ofstream(gs) << "x";
  fs::permissions(gs, fs::perms(0755));
  // This save succeeds while the program exists, which makes its path the stored one that later
  // saves are compared with.
  ASSERT_TRUE(run("save_settings", {{"settings", settings_with({{"ghostscript_path", gs.string()}})}}).ok);
  fs::remove(gs);

  auto language_only =
      run("save_settings", {{"settings", settings_with({{"ghostscript_path", gs.string()}, {"language", "en"}})}});
  ASSERT_TRUE(language_only.ok) << language_only.error();
  EXPECT_EQ(core::load_app_settings()->language, "en");

  // gs2 never existed and differs from the stored path, so the whole save is refused: the language
  // stays "en" although "es" was sent along.
  auto changed = run("save_settings", {{"settings", settings_with({{"ghostscript_path", (dir.path() / "gs2").string()},
                                                                    {"language", "es"}})}});
  EXPECT_FALSE(changed.ok);
  EXPECT_EQ(core::load_app_settings()->language, "en");
}

// An incomplete record and an absent argument share the same prefix and differ only in the reason
// after it.
TEST_F(SettingsCommands, UnreadableSettingsAreRefusedByTheCommandLayer) {
  Json missing = settings_with({});
  missing.erase("language");
  auto r = run("save_settings", {{"settings", missing}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "invalid args `settings` for command `save_settings`: missing field `language`");
  auto none = run("save_settings");
  EXPECT_EQ(none.error(),
            "invalid args `settings` for command `save_settings`: command save_settings missing required key settings");
}

// The key is sent with a space on each side and stored without them, so its last four characters
// are "1234" and not "234 ".
TEST_F(SettingsCommands, AKeySentWithTheSettingsGoesToTheKeyStore) {
  auto r = run("save_settings", {{"settings", settings_with({{"groq_api_key", " gsk_sentWithSettings1234 "}})}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["groq_api_key"], "");
  EXPECT_EQ(stored_text().find("gsk_sent"), std::string::npos);
  EXPECT_EQ(**core::load_groq_key(), "gsk_sentWithSettings1234");
  EXPECT_EQ(core::read_groq_connection()->value().last_four, "1234");
}

TEST_F(SettingsCommands, ABlankFieldNeverDeletesALegacyKey) {
  core::AppSettings legacy;
  legacy.groq_api_key = "gsk_legacyKey5678";
  // Saving through core goes around the command, which sets up a record that carries its key in
  // the settings themselves.
  ASSERT_TRUE(core::save_app_settings(legacy));

  auto r = run("save_settings", {{"settings", settings_with({{"language", "en"}})}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["groq_api_key"], "");
  // The key has to load from its store and be gone from the row: moved, not dropped.
  EXPECT_EQ(**core::load_groq_key(), "gsk_legacyKey5678");
  EXPECT_EQ(stored_text().find("gsk_legacy"), std::string::npos);
  EXPECT_EQ(core::load_app_settings()->language, "en");
}

// Hiding the key in the reply must not lose it, so it is loaded again afterwards.
TEST_F(SettingsCommands, GetSettingsNeverShowsALegacyKey) {
  core::AppSettings legacy;
  legacy.groq_api_key = "gsk_legacyKey5678";
  ASSERT_TRUE(core::save_app_settings(legacy));
  auto r = run("get_settings");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["groq_api_key"], "");
  EXPECT_EQ(**core::load_groq_key(), "gsk_legacyKey5678");
}

TEST_F(SettingsCommands, AFaultyStoredRecordFailsGetButNotSave) {
  // Creates the row; without it the UPDATE below would change nothing.
  ASSERT_TRUE(run("get_settings").ok);
  {
    auto db = core::open_database();
    ASSERT_TRUE(db->exec("UPDATE settings SET value = '{\"output_folder\":\"\"}'"));
  }
  auto r = run("get_settings");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "missing field `language`");
  // A complete record replaces the faulty one, so a save must not depend on being able to read
  // what was stored. The get after it shows that the row is readable again.
  EXPECT_TRUE(run("save_settings", {{"settings", settings_with({})}}).ok);
  EXPECT_TRUE(run("get_settings").ok);
}

}  // namespace
}  // namespace lumanto
