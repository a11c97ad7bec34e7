/*
 * Checks which paths the folder functions return, which folders they create and how they fail.
 * Each test builds its own TempHome first and changes variables through it, so the lookups run
 * against a scratch profile. The lookups give a path or an error whose display text is compared,
 * while the default download folder is a plain path with fallbacks in place of errors.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/folders.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace lumanto;

TEST(Folders, FreshProfileGetsTheTreeUnderXdgRoots) {
  testkit::TempHome home;
  auto roaming = core::roaming_data_dir();
  ASSERT_TRUE(roaming) << roaming.error().display();
  EXPECT_EQ(*roaming, home.config() / "Lumanto");
  EXPECT_EQ(*core::logs_dir(), home.config() / "Lumanto/logs");
  EXPECT_EQ(*core::local_data_dir(), home.data() / "Lumanto");
  EXPECT_EQ(*core::components_dir(), home.data() / "Lumanto/components");
  EXPECT_EQ(*core::app_temp_dir(), home.data() / "Lumanto/temp");
  for (const fs::path& p : {home.config() / "Lumanto/logs", home.data() / "Lumanto/components",
                            home.data() / "Lumanto/temp"})
    EXPECT_TRUE(fs::is_directory(p)) << p;
  // Twice gives the same path and no error.
  EXPECT_EQ(*core::logs_dir(), *core::logs_dir());
}

TEST(Folders, XdgVariablesWinAndRelativeOnesAreIgnored) {
  testkit::TempHome home;
  home.set_env("XDG_CONFIG_HOME", (home.root() / "cfg").string());
  // A relative value counts as unset, so the data folder falls back to the profile's own data
  // root.
  home.set_env("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(*core::roaming_data_dir(), home.root() / "cfg/Lumanto");
  EXPECT_EQ(*core::local_data_dir(), home.data() / "Lumanto");
}

TEST(Folders, SecureFilePathCreatesTheFolderNotTheFile) {
  testkit::TempHome home;
  auto p = core::secure_file_path("refresh_token.dpapi");
  ASSERT_TRUE(p);
  EXPECT_TRUE(fs::is_directory(p->parent_path()));
  EXPECT_FALSE(fs::exists(*p));
}

TEST(Folders, NoHomeGivesTheTwoMessagesAndDotDownloads) {
  testkit::TempHome home;
  home.set_env("HOME", std::nullopt);
  EXPECT_EQ(core::roaming_data_dir().error().display(), "No data directory");
  EXPECT_EQ(core::local_data_dir().error().display(), "No local data directory");
  EXPECT_EQ(core::logs_dir().error().display(), "No data directory");
  EXPECT_EQ(core::components_dir().error().display(), "No local data directory");
  EXPECT_EQ(core::default_download_dir(), fs::path("."));
}

TEST(Folders, AFileInTheWayIsAnIoError) {
  testkit::TempHome home;
  fs::create_directories(home.config());
  // A regular file takes the name the folder needs, so creating Lumanto/logs must fail.
  std::ofstream(home.config() / "Lumanto") << "x";
  auto r = core::logs_dir();
  ASSERT_FALSE(r);
  // rfind from position 0 is a starts-with test, so the system's own wording after the prefix may
  // vary.
  EXPECT_EQ(r.error().display().rfind("I/O: ", 0), 0u) << r.error().display();
}

TEST(Folders, DefaultDownloadFolderFallbacks) {
  testkit::TempHome home;
  // No user-dirs file: the profile's Downloads, not created.
  EXPECT_EQ(core::default_download_dir(), home.root() / "Downloads");
  EXPECT_FALSE(fs::exists(home.root() / "Downloads"));

  fs::create_directories(home.config());
  std::ofstream(home.config() / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  // With only a documents entry, downloads go to a Lumanto subfolder of it.
  EXPECT_EQ(core::default_download_dir(), home.root() / "Docs/Lumanto");
  EXPECT_FALSE(fs::exists(home.root() / "Docs/Lumanto"));

  // Reopening truncates the file. With both entries present the download entry wins and gets no
  // subfolder.
  std::ofstream(home.config() / "user-dirs.dirs")
      << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  EXPECT_EQ(core::default_download_dir(), home.root() / "Descargas");
}
