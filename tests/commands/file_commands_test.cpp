/*
 * Runs the file and folder commands against a temporary directory and compares their answers, down
 * to the exact JSON and error texts. The fixture sends a command through the dispatcher, and the
 * recording host keeps the addresses that would have gone to the desktop's launcher. Both the
 * answer and the state left on disk are checked, since some commands must create folders and
 * others must leave no trace.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/folders.h"
#include "core/path_rules.h"
#include "support/dispatch_fixture.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;

class FileCommands : public ::testing::Test, protected testkit::DispatchFixture {
 protected:
  // Gives a directory in which creating a file fails for the current user. For an ordinary user
  // that is a new folder with read and execute permission only, which can still be entered and
  // listed.
  std::string read_only_dir() {
    if (::geteuid() == 0) return "/sys";  // root ignores modes; /sys refuses new files
    auto d = scratch_.path() / "ro";
    fs::create_directory(d);
    fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
    return d.string();
  }
  testkit::TempDir scratch_;
};

TEST_F(FileCommands, ValidateDirectoryRecords) {
  auto d = scratch_.path();
  std::ofstream(d / "file.txt") << "x";
  fs::create_directory(d / "sub");
  struct Case {
    std::string path;
    Json require;
    std::string expected;
  };
  const std::string sub = (d / "sub").string();
  // The rows follow the order of the checks: blank, relative, missing, not a folder, good. The
  // first one that fails decides the message. A refused blank or relative path comes back
  // unchanged as normalized, while in the last row "//./sub/" is reduced to "/sub".
  const std::vector<Case> cases = {
      {"   ", nullptr, R"({"exists":false,"is_dir":false,"writable":false,"normalized":"   ","message":"La ruta está vacía."})"},
      {"sub", nullptr, R"({"exists":false,"is_dir":false,"writable":false,"normalized":"sub","message":"Usa una ruta absoluta."})"},
      {(d / "none").string(), nullptr,
       R"({"exists":false,"is_dir":false,"writable":false,"normalized":")" + (d / "none").string() +
           R"(","message":"La carpeta no existe."})"},
      {(d / "file.txt").string(), nullptr,
       R"({"exists":true,"is_dir":false,"writable":false,"normalized":")" + (d / "file.txt").string() +
           R"(","message":"La ruta no es una carpeta."})"},
      {d.string() + "//./sub/", nullptr,
       R"({"exists":true,"is_dir":true,"writable":true,"normalized":")" + sub + R"(","message":null})"},
  };
  for (const auto& c : cases) {
    Json args{{"path", c.path}};
    // A null in the table stands for a key that is left out; passing null explicitly is tried
    // separately below.
    if (!c.require.is_null()) args["requireWritable"] = c.require;
    auto r = run("validate_directory", args);
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value.dump(), c.expected) << c.path;
  }
  // writable reports the fact in all three calls, and requireWritable only decides whether a lack
  // of permission is worth a message. Leaving it out or passing null counts as true.
  const std::string ro = read_only_dir();
  auto strict = run("validate_directory", {{"path", ro}});
  EXPECT_EQ(strict.value["writable"], false);
  EXPECT_EQ(strict.value["message"], "No hay permiso de escritura en esa carpeta.");
  auto lenient = run("validate_directory", {{"path", ro}, {"requireWritable", false}});
  EXPECT_EQ(lenient.value["writable"], false);
  EXPECT_TRUE(lenient.value["message"].is_null());
  EXPECT_EQ(run("validate_directory", {{"path", ro}, {"requireWritable", nullptr}}).value["message"],
            "No hay permiso de escritura en esa carpeta.");
}

TEST_F(FileCommands, WriteProbeNeverFollowsALinkNorTruncates) {
  auto d = scratch_.path() / "shared";
  fs::create_directory(d);
  std::ofstream(scratch_.path() / "victim") << "precious";
  // The link occupies the very name the write test uses. A probe that opened it for writing would
  // follow it and empty the file "victim".
  fs::create_symlink(scratch_.path() / "victim", d / ".lumanto_write_probe");
  auto r = run("validate_directory", {{"path", d.string()}});
  ASSERT_TRUE(r.ok);
  // The occupied name must not be taken for a lack of permission: the folder is writable and has
  // to be reported so.
  EXPECT_EQ(r.value["writable"], true);
  std::ifstream in(scratch_.path() / "victim");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "precious");
  EXPECT_TRUE(fs::is_symlink(d / ".lumanto_write_probe"));
  // One entry, the link itself, means that the probe neither replaced it nor left a file of its
  // own behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
}

TEST_F(FileCommands, CreateDirectory) {
  auto d = scratch_.path();
  std::ofstream(d / "file") << "x";
  EXPECT_EQ(run("create_directory", {{"path", ""}}).error(), "La ruta está vacía.");
  // Unlike validate_directory, which calls three spaces empty, this command only treats "" as
  // empty and lets blanks fall through to the check for an absolute path.
  EXPECT_EQ(run("create_directory", {{"path", "   "}}).error(), "Usa una ruta absoluta.");
  EXPECT_EQ(run("create_directory", {{"path", "rel/x"}}).error(), "Usa una ruta absoluta.");
  // Missing parents are created as well, and the answer is the cleaned path, without the doubled
  // slash, the dot and the trailing slash.
  auto made = run("create_directory", {{"path", d.string() + "/a//b/./c/"}});
  ASSERT_TRUE(made.ok) << made.error();
  EXPECT_EQ(made.value, (d / "a/b/c").string());
  EXPECT_TRUE(fs::is_directory(d / "a/b/c"));
  // A folder that already exists is a success, so the call can be repeated.
  EXPECT_TRUE(run("create_directory", {{"path", (d / "a").string()}}).ok);
  auto blocked = run("create_directory", {{"path", (d / "file" / "x").string()}});
  ASSERT_FALSE(blocked.ok);
  // A file in the middle of the path and a file at its end fail differently, and both give the
  // bare system text without a prefix.
  EXPECT_EQ(blocked.error(), "Not a directory");
  auto on_file = run("create_directory", {{"path", (d / "file").string()}});
  EXPECT_EQ(on_file.error(), "File exists");
}

TEST_F(FileCommands, OpeningHandsFileUrisToTheLauncher) {
  auto d = scratch_.path() / "Mis salidas";
  fs::create_directory(d);
  std::ofstream(d / "out 1.pdf") << "x";
  const std::string file = (d / "out 1.pdf").string();
  const std::string missing = (d / "gone").string();

  // For a file, both folder commands open the folder that contains it, and only open_output_file
  // hands over the file itself.
  ASSERT_TRUE(run("open_output_folder", {{"path", file}}).ok);
  // A missing absolute folder is still handed over here, without its trailing slash, whereas
  // open_directory refuses the same path further down.
  ASSERT_TRUE(run("open_output_folder", {{"path", missing + "/"}}).ok);
  ASSERT_TRUE(run("open_output_file", {{"path", file}}).ok);
  ASSERT_TRUE(run("open_directory", {{"path", file}}).ok);
  ASSERT_TRUE(run("open_data_folder").ok);
  ASSERT_TRUE(run("open_logs_folder").ok);
  const std::vector<std::string> expected = {
      core::file_uri(d.string()), core::file_uri(missing), core::file_uri(file), core::file_uri(d.string()),
      core::file_uri(core::roaming_data_dir()->string()), core::file_uri(core::logs_dir()->string())};
  EXPECT_EQ(host.opened_uris(), expected);
  // The folder name holds a space, which must be escaped in the URI.
  EXPECT_EQ(host.opened_uris()[0].find(' '), std::string::npos);

  EXPECT_EQ(run("open_output_folder", {{"path", "relative/dir"}}).error(), "La carpeta no existe.");
  EXPECT_EQ(run("open_output_folder", {{"path", ""}}).error(), "La carpeta no existe.");
  EXPECT_EQ(run("open_output_file", {{"path", missing}}).error(), "El archivo no existe");
  EXPECT_EQ(run("open_directory", {{"path", missing}}).error(), "La carpeta no existe.");
  // The four refusals above must not have reached the launcher, so the count stays at six.
  EXPECT_EQ(host.opened_uris().size(), expected.size());

  host.open_uri_error = "No application is registered as handling this file";
  // The launcher's own error text is passed on unchanged.
  EXPECT_EQ(run("open_output_file", {{"path", file}}).error(), "No application is registered as handling this file");

  // Comes last because the data folder can no longer be found once HOME is gone.
  home.set_env("HOME", std::nullopt);
  EXPECT_EQ(run("open_data_folder").error(), "No data directory");
}

TEST_F(FileCommands, SizesVersionAndDownloads) {
  std::ofstream(scratch_.path() / "f") << "12345";
  EXPECT_EQ(run("get_file_size", {{"path", (scratch_.path() / "f").string()}}).value, 5);
  EXPECT_EQ(run("get_file_size", {{"path", (scratch_.path() / "none").string()}}).error(), "No such file or directory");
  // Only success is checked, since the size reported for a directory depends on the file system.
  EXPECT_TRUE(run("get_file_size", {{"path", scratch_.path().string()}}).ok);
  EXPECT_EQ(run("get_app_version").value, "1.0.0");
  EXPECT_EQ(run("get_system_downloads_directory").value, core::default_download_dir().string());
}

}  // namespace
}  // namespace lumanto
