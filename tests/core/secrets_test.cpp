/*
 * Seals secrets under a temporary home, reads them back, and inspects the files and permissions
 * that result. A read has three outcomes that the tests keep apart: an error, a success holding
 * nothing, and a success holding the text, which is why values are reached with a double
 * dereference. Sealing depends on a master key kept in another folder, so several tests damage the
 * key or the sealed file and check what a later read or write does. One test works on the sealing
 * functions directly, with a key and identity of its own.
 */
#include "core/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/groq_keys.h"
#include "platform/sealing.h"
#include "support/temp_home.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;

// Keeps only the permission bits, so the result compares with 0600 or 0700 without the file type.
// A failed stat is reported and yields 0 from the zeroed struct; EXPECT is used because ASSERT
// cannot return from a function with a value.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// The result is dereferenced unchecked, so the file must exist and be readable.
std::string bytes_of(const fs::path& p) { return *core::read_whole_file(p); }

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the bytes are written out before the next line reads them.
void put_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }


TEST(Secrets, RoundTripKeepsBlanksAndNeverStoresThePlainText) {
  testkit::TempHome home;
  const std::string secret = "  refresh-token-ABCDEF  ";
  ASSERT_TRUE(core::write_secret_file("refresh_token.dpapi", secret));
  auto back = core::read_secret_file("refresh_token.dpapi");
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, secret);

  auto file = *core::secure_file_path("refresh_token.dpapi");
  // Searches for the token without its surrounding blanks, so a trimmed copy in the file would be
  // found too.
  EXPECT_EQ(bytes_of(file).find("refresh-token-ABCDEF"), std::string::npos);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  auto key = core::master_key_path();
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(key.parent_path()), 0700u);
  EXPECT_NE(key.parent_path(), file.parent_path());

  // A second write replaces the first and leaves no temporary file.
  ASSERT_TRUE(core::write_secret_file("refresh_token.dpapi", "second"));
  EXPECT_EQ(**core::read_secret_file("refresh_token.dpapi"), "second");
  // Counts the folder's entries: after two writes of one name, exactly one file may be there.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(Secrets, AbsentNamesReadAsNothingAndDeleteSucceeds) {
  testkit::TempHome home;
  // An absent name is a success holding nothing, not an error; the first check is on the Result,
  // the second on what it holds.
  auto r = core::read_secret_file("never.dpapi");
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  auto dir = *core::secure_dir();
  // The read must not leave anything behind in the folder.
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(core::delete_secret_file("never.dpapi"));
  ASSERT_TRUE(core::write_secret_file("x.dpapi", "v"));
  EXPECT_TRUE(core::delete_secret_file("x.dpapi"));
  EXPECT_FALSE(*core::read_secret_file("x.dpapi"));
}

TEST(Secrets, ForeignOrDamagedBlobsReadAsMissingAndAreSetAside) {
  std::string blob;
  {
    // This home lives only inside the block; the blob is copied out and is later planted in a home
    // with a different master key.
    testkit::TempHome other_user;
    ASSERT_TRUE(core::write_secret_file("refresh_token.dpapi", "token"));
    blob = bytes_of(*core::secure_file_path("refresh_token.dpapi"));
  }
  testkit::TempHome home;
  ASSERT_TRUE(core::write_secret_file("mine.dpapi", "mine"));
  auto mine = bytes_of(*core::secure_file_path("mine.dpapi"));
  auto path = *core::secure_file_path("refresh_token.dpapi");

  std::string flipped = mine;
  // Flips one bit in the middle and keeps the length, so only a check of the content can notice
  // it.
  flipped[flipped.size() / 2] ^= 0x01;
  // Five kinds of bad file: sealed in another home, one bit changed, one byte short, not sealed at
  // all, and empty.
  for (const std::string& bad : {blob, flipped, mine.substr(0, mine.size() - 1), std::string("plain text"),
                                 std::string()}) {
    put_bytes(path, bad);
    auto r = core::read_secret_file("refresh_token.dpapi");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(*r);
    EXPECT_FALSE(fs::exists(path));
    // The set-aside name is the same in each pass, so the newer bad file must replace the one from
    // the pass before, with its bytes unchanged.
    EXPECT_EQ(bytes_of(path.string() + ".unreadable"), bad);
  }
  // Setting the bad files aside must not touch the master key, or this neighbour would no longer
  // open.
  EXPECT_EQ(**core::read_secret_file("mine.dpapi"), "mine");
}

// A master key of the wrong size (or owner) would make every later seal
// fail: it is set aside, a new key is made, and what it sealed reads as missing.
TEST(Secrets, ADamagedMasterKeyIsReplaced) {
  testkit::TempHome home;
  ASSERT_TRUE(core::write_secret_file("old.dpapi", "sealed before"));
  const fs::path key = core::master_key_path();
  // Five bytes stand where a 32-byte key belongs.
  put_bytes(key, "short");
  ASSERT_TRUE(core::write_secret_file("new.dpapi", "sealed after")) << "sealing still blocked";
  EXPECT_EQ(**core::read_secret_file("new.dpapi"), "sealed after");
  EXPECT_FALSE(*core::read_secret_file("old.dpapi"));
  EXPECT_EQ(fs::file_size(key), 32u);
  int aside = 0;
  // The name after the prefix is not fixed, so entries are matched by prefix and then by content.
  for (const auto& e : fs::directory_iterator(key.parent_path()))
    if (e.path().filename().string().starts_with("master.key.damaged-")) {
      ++aside;
      EXPECT_EQ(bytes_of(e.path()), "short");
    }
  // Exactly one copy: the replacement key must not be set aside by the reads that follow.
  EXPECT_EQ(aside, 1);
}

// Every sealed file lives in one folder, the AI key's; a token an older
// build left in "secure" is still read, and goes once written or deleted.
TEST(Secrets, OneFolderForSealedFilesAndTheOlderOneIsStillRead) {
  testkit::TempHome home;
  const fs::path dir = *core::local_data_dir() / "secrets";
  EXPECT_EQ(core::secure_file_path("refresh_token.dpapi")->parent_path(), dir);
  EXPECT_EQ(core::groq_key_path()->parent_path(), dir);

  const fs::path older = *core::local_data_dir() / "secure" / "refresh_token.dpapi";
  fs::create_directories(older.parent_path());
  for (const char* then : {"write", "delete"}) {
    // The "write" pass leaves a file in the current folder. It has to go before the "delete" pass,
    // or the read would not need the older folder.
    fs::remove(dir / "refresh_token.dpapi");
    // Sealed with this home's own key, so the folder is the only thing that differs from a current
    // file.
    put_bytes(older, *core::dpapi_protect("token de antes"));
    EXPECT_EQ(**core::read_secret_file("refresh_token.dpapi"), "token de antes") << then;
    if (std::string(then) == "write") {
      ASSERT_TRUE(core::write_secret_file("refresh_token.dpapi", "token nuevo"));
      EXPECT_EQ(**core::read_secret_file("refresh_token.dpapi"), "token nuevo");
      EXPECT_TRUE(fs::exists(dir / "refresh_token.dpapi"));
    } else {
      ASSERT_TRUE(core::delete_secret_file("refresh_token.dpapi"));
      EXPECT_FALSE(*core::read_secret_file("refresh_token.dpapi"));
    }
    EXPECT_FALSE(fs::exists(older)) << then;
  }
}

// A FIFO or a link under a secret's name is no sealed file: read as missing
// at once, never waited on or followed.
TEST(Secrets, AFifoOrALinkUnderASecretNameReadsAsMissing) {
  testkit::TempHome home;
  ASSERT_TRUE(core::write_secret_file("real.dpapi", "real"));
  const fs::path dir = core::secure_file_path("real.dpapi")->parent_path();
  // Nothing writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.dpapi").c_str(), 0600), 0);
  // The link leads to a sealed file that opens, so following it would return "real" instead of
  // nothing.
  fs::create_symlink(dir / "real.dpapi", dir / "link.dpapi");
  for (const char* name : {"pipe.dpapi", "link.dpapi"}) {
    auto r = core::read_secret_file(name);
    ASSERT_TRUE(r) << name << ": " << r.error().display();
    EXPECT_FALSE(*r) << name;
  }
  EXPECT_EQ(**core::read_secret_file("real.dpapi"), "real");
}

// Changes one input at a time: the user from 1000 to 1001, the machine's name, then one bit of the
// key. Each change alone must keep the blob from opening.
TEST(Secrets, BlobsAreBoundToUserAndMachine) {
  platform::SealKey key{};
  key.fill(7);
  platform::SealIdentity me{1000, "machine-a"};
  auto blob = platform::seal_with(key, me, "secret");
  EXPECT_EQ(platform::unseal_with(key, me, blob), "secret");
  EXPECT_FALSE(platform::unseal_with(key, {1001, "machine-a"}, blob));
  EXPECT_FALSE(platform::unseal_with(key, {1000, "machine-b"}, blob));
  platform::SealKey other = key;
  other[0] ^= 1;
  EXPECT_FALSE(platform::unseal_with(other, me, blob));
}

TEST(Secrets, InvalidUtf8AndMissingFolder) {
  testkit::TempHome home;
  // The bytes 0xff and 0xfe never occur in UTF-8. They are sealed properly, so the failure comes
  // after unsealing, and it is an error rather than a missing secret.
  auto sealed = core::dpapi_protect("\xff\xfe");
  ASSERT_TRUE(sealed);
  put_bytes(*core::secure_file_path("bad.dpapi"), *sealed);
  auto r = core::read_secret_file("bad.dpapi");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "secret utf8");

  // Done last, since the calls after it have no home to work in. Writing reports the sealing
  // failure, while reading and deleting report the missing folder.
  home.set_env("HOME", std::nullopt);
  EXPECT_EQ(core::write_secret_file("a.dpapi", "v").error().display(), "DPAPI CryptProtectData falló");
  EXPECT_EQ(core::read_secret_file("a.dpapi").error().display(), "No local data directory");
  EXPECT_EQ(core::delete_secret_file("a.dpapi").error().display(), "No local data directory");
}

}  // namespace
}  // namespace lumanto
