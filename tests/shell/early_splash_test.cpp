/*
 * Checks how a start detects an instance that is already running, and how the app takes over and
 * lets go of the pipe to the early splash. The lock tests run in a temporary runtime folder and
 * compare real flock holders with the answers of instance_lock_held and SingleInstance. The pipe
 * tests pass a descriptor number through an environment variable, adopt it, release it and then
 * look at the descriptors themselves. Environment variables are shared by the whole process, so
 * the tests restore or clear what they set.
 */
#include "shell/early_splash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/instance_lock.h"
#include "shell/single_instance.h"

namespace lumanto::shell {
namespace {

namespace fs = std::filesystem;

// Gives each test its own XDG_RUNTIME_DIR, then puts the earlier value back and deletes the
// folder.
class RuntimeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char name[] = "/tmp/early-splash-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string since the pointer from getenv may not survive the setenv below. An
    // empty optional means the variable was unset, which TearDown has to tell apart from an empty
    // value.
    if (old) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_) ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::optional<std::string> old_;
};

TEST_F(RuntimeDir, InstanceLockHeldOnlyWhileAnotherHolderHasIt) {
  constexpr std::string_view id = "com.example.test";
  EXPECT_FALSE(instance_lock_held(id)) << "no lock file";
  const fs::path lock = instance_lock_path(instance_runtime_dir(), id);
  EXPECT_EQ(lock, dir_ / "com.example.test.lock");
  std::ofstream(lock).put('\n');
  // The file's existence alone means nothing; only a lock held on it counts.
  EXPECT_FALSE(instance_lock_held(id)) << "a lock file nobody holds";
  // flock belongs to the open file description, so this separate open acts as another holder even
  // inside one process.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(instance_lock_held(id));
  EXPECT_FALSE(instance_lock_held("com.example.other"));
  // Asking took nothing: the holder can still drop and retake it.
  ASSERT_EQ(::flock(fd, LOCK_UN), 0);
  EXPECT_FALSE(instance_lock_held(id));
  ::close(fd);
}

// Two starts over one home with different runtime folders (another session,
// a changed XDG_RUNTIME_DIR) meet through the data folder.
TEST_F(RuntimeDir, ASecondStartWithAnotherRuntimeFolderFindsTheFirstThroughTheDataFolder) {
  constexpr std::string_view id = "com.example.shared";
  const char* old_data = std::getenv("XDG_DATA_HOME");
  std::optional<std::string> saved_data = old_data ? std::optional<std::string>(old_data) : std::nullopt;
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  EXPECT_EQ(instance_data_lock_path(id), dir_ / "data" / "Lumanto" / "com.example.shared.lock");
  {
    fs::create_directories(dir_ / "one");
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "one").c_str(), 1);
    SingleInstance first(id);
    EXPECT_EQ(first.role(), SingleInstance::Role::Primary);

    fs::create_directories(dir_ / "two");
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "two").c_str(), 1);
    // The runtime folder is now "two", where the first instance has no lock, so this answer has to
    // come from the data folder.
    EXPECT_TRUE(instance_lock_held(id)) << "the early splash sees the first instance too";
    SingleInstance second(id);
    EXPECT_EQ(second.role(), SingleInstance::Role::Secondary);
  }
  // Once the first has ended, a start from either folder runs.
  EXPECT_FALSE(instance_lock_held(id));
  SingleInstance again(id);
  EXPECT_EQ(again.role(), SingleInstance::Role::Primary);
  // The fixture restores only XDG_RUNTIME_DIR, so this test puts XDG_DATA_HOME back itself.
  if (saved_data) ::setenv("XDG_DATA_HOME", saved_data->c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST(EarlySplash, AdoptedWriteEndIsKeptFromChildrenAndClosedOnRelease) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::setenv(kEarlySplashFdVariable, std::to_string(ends[1]).c_str(), 1);
  adopt_early_splash();
  EXPECT_EQ(std::getenv(kEarlySplashFdVariable), nullptr);
  // pipe() creates descriptors without this flag, so adoption must have set it. A child that
  // inherited the write end would keep the pipe open after the release.
  EXPECT_TRUE(::fcntl(ends[1], F_GETFD) & FD_CLOEXEC);
  release_early_splash();
  // The second release must do nothing, because the number may by then belong to another file.
  release_early_splash();
  char byte;
  // read gives 0 only when no write end is left open; with one still open it would block here.
  EXPECT_EQ(::read(ends[0], &byte, 1), 0) << "the painter sees the end of the pipe";
  EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1);
  ::close(ends[0]);
}

TEST(EarlySplash, AnythingButAPipeWriteEndIsLeftAlone) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int file = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(file, 0);
  // In turn: not a number, a number with trailing text, standard output (which may itself be a
  // pipe), the read end of a pipe, a writable file that is no pipe, and no text. Each is refused,
  // yet the variable is removed.
  for (const std::string& value : {std::string("x"), std::to_string(ends[0]) + "x", std::string("1"),
                                  std::to_string(ends[0]), std::to_string(file), std::string("")}) {
    ::setenv(kEarlySplashFdVariable, value.c_str(), 1);
    adopt_early_splash();
    EXPECT_EQ(std::getenv(kEarlySplashFdVariable), nullptr) << value;
    release_early_splash();
  }
  // F_GETFD fails on a closed descriptor, so these show that release closed none of the refused
  // ones.
  EXPECT_NE(::fcntl(ends[0], F_GETFD), -1);
  EXPECT_NE(::fcntl(file, F_GETFD), -1);
  EXPECT_NE(::fcntl(STDOUT_FILENO, F_GETFD), -1);
  ::close(ends[0]);
  ::close(ends[1]);
  ::close(file);
}

}  // namespace
}  // namespace lumanto::shell
