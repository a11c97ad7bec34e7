/*
 * Covers the life of the Groq key: storing, masking, lookup, the move from the old settings field
 * and the fallback to the environment. The key lives in a file, while a connection row holds its
 * last four characters and validation state, so tests look at both. Lookup prefers the file, then
 * uses the settings field or GROQ_API_KEY, and may change the disk as it goes, by moving a legacy
 * key or setting a bad file aside. load_groq_key returns a result around an optional, hence the
 * double dereference: the outer level is failure, the inner one is absence.
 */
#include "core/groq_keys.h"
#include "core/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/atomic_file.h"
#include "core/database.h"
#include "core/settings.h"
#include "support/temp_home.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;

// The mask has a fixed width, whatever the key's length: ten bullets when the last four characters
// follow, twelve when they are not shown.
const std::string kTen = "••••••••••";
const std::string kTwelve = "••••••••••••";

TEST(GroqKeys, StoreTrimsAndRecordsTheLastFour) {
  testkit::TempHome home;
  auto s = core::store_groq_key("  gsk_abcdefWXYZ \n");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(core::to_json(*s).dump(),
            R"({"configured":true,"masked_key":"gsk_)" + kTen + R"(WXYZ","last_validated_at":null,"last_ok":null})");
  EXPECT_EQ(**core::load_groq_key(), "gsk_abcdefWXYZ");
  auto file = core::read_whole_file(*core::groq_key_path());
  // The file must not hold the key in readable form, so even its first part may not be found
  // there.
  EXPECT_EQ(file->find("gsk_abcdef"), std::string::npos);

  // A key shorter than four characters is recorded whole, and a second store replaces the row of
  // the first.
  ASSERT_TRUE(core::store_groq_key("abc"));
  auto row = **core::read_groq_connection();
  EXPECT_EQ(row.last_four, "abc");
  EXPECT_EQ(row.credential_name, "lumanto-groq");
  EXPECT_TRUE(row.configured);
}

TEST(GroqKeys, BlankKeyWritesNothing) {
  testkit::TempHome home;
  auto r = core::store_groq_key(" \t ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Validation: La clave Groq está vacía");
  EXPECT_FALSE(fs::exists(*core::groq_key_path()));
  EXPECT_FALSE(*core::read_groq_connection());
}

// The \0 key is built with an explicit length of 7, or it would end at the null byte. The bytes c2
// 85 are the UTF-8 form of the control character U+0085, so looking for single ASCII controls is
// not enough.
TEST(GroqKeys, AKeyWithAControlCharacterInsideWritesNothing) {
  testkit::TempHome home;
  // Line breaks and other controls at the ends are trimmed; inside they would
  // end the Authorization header and start another.
  for (const std::string& key : std::vector<std::string>{"gsk_abc\r\nX-Injected: 1", "gsk_abc\ndef", "gsk_abc\rdef", "gsk_a\tb",
                                 std::string("gsk_a\0b", 7), "gsk_a\x7f b", "gsk_a\xc2\x85" "b"}) {
    SCOPED_TRACE(key);
    auto r = core::store_groq_key(key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Validation: La clave Groq contiene caracteres no válidos");
    EXPECT_FALSE(fs::exists(*core::groq_key_path()));
    EXPECT_FALSE(*core::read_groq_connection());
  }
  // Letters outside ASCII are accepted, so the check has to reject control characters and not
  // every byte above 0x7f.
  EXPECT_TRUE(core::store_groq_key(" gsk_ñandú-key \r\n"));
  EXPECT_EQ(**core::load_groq_key(), "gsk_ñandú-key");
}

TEST(GroqKeys, LegacyFieldMovesIntoTheKeyFile) {
  testkit::TempHome home;
  core::AppSettings s;
  s.groq_api_key = "  gsk_legacy9876  ";
  // At this point the key is only in the settings. The load below does the move as a side effect.
  ASSERT_TRUE(core::save_app_settings(s));
  auto key = core::load_groq_key();
  ASSERT_TRUE(key) << key.error().display();
  EXPECT_EQ(**key, "gsk_legacy9876");
  EXPECT_TRUE(fs::exists(*core::groq_key_path()));
  auto row = **core::read_groq_connection();
  EXPECT_EQ(row.last_four, "9876");
  // Moving a key is not a validation, so the time stays empty.
  EXPECT_FALSE(row.last_validated_at);
  EXPECT_EQ(core::load_app_settings()->groq_api_key, "");
}

TEST(GroqKeys, LegacyKeyIsKeptWhenTheMoveFails) {
  testkit::TempHome home;
  core::AppSettings s;
  s.groq_api_key = "gsk_legacy9876";
  ASSERT_TRUE(core::save_app_settings(s));
  // The sealing key can't be made: its folder is a file.
  auto local = home.data() / "Lumanto";
  fs::create_directories(local);
  std::ofstream(local / "keyring") << "in the way";
  // The second round shows that the first failed move did not use up the key: each load still
  // finds it in the settings.
  for (int i = 0; i < 2; ++i) {
    auto key = core::load_groq_key();
    ASSERT_TRUE(key) << key.error().display();
    EXPECT_EQ(**key, "gsk_legacy9876");
  }
  EXPECT_EQ(core::load_app_settings()->groq_api_key, "gsk_legacy9876");
}

TEST(GroqKeys, EnvironmentAndRequire) {
  testkit::TempHome home;
  // A value of blanks counts as no key at all.
  home.set_env("GROQ_API_KEY", "   ");
  EXPECT_FALSE(*core::load_groq_key());
  auto missing = core::require_groq_key();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "Validation: Clave Groq no configurada. Conéctala en Configuración → Inteligencia artificial.");
  auto none = *core::groq_key_status();
  EXPECT_EQ(core::to_json(none).dump(),
            R"({"configured":false,"masked_key":null,"last_validated_at":null,"last_ok":null})");

  home.set_env("GROQ_API_KEY", " gsk_env ");
  EXPECT_EQ(*core::require_groq_key(), "gsk_env");
  auto env = *core::groq_key_status();
  EXPECT_TRUE(env.configured);
  // A key from the environment is masked without its last four characters.
  EXPECT_EQ(env.masked_key, "gsk_" + kTwelve);
  EXPECT_FALSE(fs::exists(home.data() / "Lumanto")) << "looking for a key made a folder";
}

TEST(GroqKeys, StatusFollowsTheRowAndLookupFallsBackWhenTheFileGoes) {
  testkit::TempHome home;
  ASSERT_TRUE(core::store_groq_key("gsk_stored1234"));
  ASSERT_TRUE(core::upsert_groq_connection(std::string("1234"), 1700000000, true));
  auto s = *core::groq_key_status();
  EXPECT_EQ(core::to_json(s).dump(), R"({"configured":true,"masked_key":"gsk_)" + kTen +
                                         R"(1234","last_validated_at":1700000000,"last_ok":true})");
  // Status is read from the row, so it stays configured after the file goes. Lookup needs the file
  // and falls through to the environment.
  fs::remove(*core::groq_key_path());
  EXPECT_TRUE(core::groq_key_status()->configured);
  home.set_env("GROQ_API_KEY", "gsk_fallback");
  EXPECT_EQ(*core::require_groq_key(), "gsk_fallback");
}

// A key file that can't be opened (damaged, or sealed under a master key
// that was replaced) is a missing key: set aside, and the user asked again.
TEST(GroqKeys, AKeyFileThatCantOpenIsAMissingKey) {
  testkit::TempHome home;
  // Cleared so that the environment fallback can't hide the missing key.
  home.set_env("GROQ_API_KEY", std::nullopt);
  ASSERT_TRUE(core::store_groq_key("gsk_stored1234"));
  std::ofstream(*core::groq_key_path(), std::ios::binary | std::ios::trunc) << "garbage";
  auto r = core::load_groq_key();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(*r);
  // Unlike a file that was simply removed, one that fails to open also ends the configured status.
  EXPECT_FALSE(core::groq_key_status()->configured);
  EXPECT_FALSE(fs::exists(*core::groq_key_path()));
  fs::path aside = *core::groq_key_path();
  aside += ".unreadable";
  EXPECT_TRUE(fs::exists(aside));
  ASSERT_TRUE(core::store_groq_key("gsk_again5678"));
  EXPECT_EQ(**core::load_groq_key(), "gsk_again5678");
}

// Once the key file holds a key, the old settings field is blanked, not
// left in clear beside it.
TEST(GroqKeys, TheLegacyFieldIsBlankedOnceTheFileHoldsTheKey) {
  testkit::TempHome home;
  ASSERT_TRUE(core::store_groq_key("gsk_inTheFile1234"));
  core::AppSettings legacy;
  legacy.groq_api_key = "gsk_leftInClear9999";
  ASSERT_TRUE(core::save_app_settings(legacy));
  // The file's key wins over the settings field, and this same load blanks the field.
  EXPECT_EQ(**core::load_groq_key(), "gsk_inTheFile1234");
  EXPECT_EQ(core::load_app_settings()->groq_api_key, "");
}

}  // namespace
}  // namespace lumanto

// Taken out of the process's own environment at start (so that no process a
// library starts inherits it), the key is still the one the program uses.
TEST(GroqKeys, AKeyHeldFromTheEnvironmentStaysUsableAndReachesNoChild) {
  lumanto::testkit::TempHome home;
  // The child folds its checks into one exit code: 0 only if the variable is gone, the held key is
  // still returned, and the environment of a shell started afterwards, read from /proc, does not
  // contain it.
  home.set_env("GROQ_API_KEY", "gsk_from_the_shell");
  // In a child of the test: the held value lasts as long as its process.
  EXPECT_EXIT(
      {
        lumanto::core::hold_secrets_from_environment();
        bool gone = std::getenv("GROQ_API_KEY") == nullptr;
        auto key = lumanto::core::require_groq_key();
        auto child = lumanto::core::run_process({.program = "/bin/sh", .args = {"-c", "tr '\\0' '\\n' < /proc/$$/environ"}});
        bool unseen = child && child->stdout_text.find("gsk_from_the_shell") == std::string::npos;
        std::_Exit(gone && key && *key == "gsk_from_the_shell" && unseen ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
