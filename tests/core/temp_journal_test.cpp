// The temp journal's start-up sweep against planted entries: only what the
// journal itself wrote is acted on, only regular files and empty folders with
// temp names go, and a running instance's temps are never taken.
#include "core/temp_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace lumanto::core {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// An entry as the journal writes it is this line, then the path, then a closing "end" line; the
// sweep's cases vary one part of that at a time.
constexpr std::string_view kHeader = "lumanto temp journal 1\n";
// A token whose instance has no lock file: it has ended.
constexpr std::string_view kGoneEntry = "gonegonegonegone-aaaaaaaa";

void write_file(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// real content.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks at the name itself and not through a link, so a link counts as present even when its
// target is gone. The error code keeps a missing parent folder from throwing.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Gives each test a fresh home with an empty journal folder and a separate "docs" folder for the
// files that entries point at.
class TempJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal = home.data() / "Lumanto" / "temp-journal";
    fs::create_directories(journal);
    work = home.root() / "docs";
    fs::create_directories(work);
  }
  // Writes straight into the journal folder, past the journal's own code, so a test can put in
  // text the journal would not write.
  void plant(std::string_view name, const std::string& text) { write_file(journal / name, text); }
  std::vector<std::string> journal_names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(journal)) out.push_back(e.path().filename().native());
    return out;
  }

  testkit::TempHome home;
  fs::path journal;
  fs::path work;
};

// Each case plants one entry and sweeps. Whatever becomes of the file it names, the entry itself
// must be gone afterwards, because its instance has ended.
TEST_F(TempJournalTest, SweepActsOnlyOnEntriesExactlyAsWritten) {
  const std::string dir = (home.root() / "docs").native();
  struct Case {
    const char* what;
    std::string text;            // the planted entry
    std::vector<std::string> kept;     // under docs/, still there after the sweep
    std::vector<std::string> removed;  // under docs/, gone
  };
  // Texts with a NUL inside carry the "s" suffix; as plain literals they would be cut at that byte
  // and the case would lose its point. "%67" spells the letter g, which needs no escape, so the
  // path would decode to a real temp name and yet is refused. ".lm-abcdefg" has seven characters
  // after the prefix where the accepted names have eight.
  const std::vector<Case> cases = {
      {"a whole entry", std::string(kHeader) + dir + "/.lm-abcdefgh\nend\n", {}, {".lm-abcdefgh"}},
      {"a folder of ours", std::string(kHeader) + dir + "/.lm-folder01\nend\n", {}, {".lm-folder01"}},
      {"a NUL ends the path early", std::string(kHeader) + dir + "/sub\0/.lm-nuldir01\nend\n"s, {"sub", "sub/keep.txt"}, {}},
      {"a NUL after a file", std::string(kHeader) + dir + "/notes.txt\0/.lm-nulfile1\nend\n"s, {"notes.txt"}, {}},
      {"an escaped NUL", std::string(kHeader) + dir + "/sub%00/.lm-nuldir01\nend\n", {"sub", "sub/keep.txt"}, {}},
      {"a raw control character", std::string(kHeader) + dir + "/\t/../.lm-abcdefgh\nend\n", {".lm-abcdefgh"}, {}},
      {"a carriage return", std::string(kHeader) + dir + "/.lm-abcdefgh\r\nend\n", {".lm-abcdefgh"}, {}},
      {"a needless escape", std::string(kHeader) + dir + "/.lm-abcdef%67h\nend\n", {".lm-abcdefgh"}, {}},
      {"a relative path", std::string(kHeader) + ".lm-abcdefgh\nend\n", {".lm-abcdefgh"}, {}},
      {"a path that climbs", std::string(kHeader) + dir + "/sub/../.lm-abcdefgh\nend\n", {".lm-abcdefgh"}, {}},
      {"not a temp name", std::string(kHeader) + dir + "/sub\nend\n", {"sub", "sub/keep.txt"}, {}},
      {"a temp name one short", std::string(kHeader) + dir + "/.lm-abcdefg\nend\n", {".lm-abcdefg"}, {}},
      {"the earlier format", "gonegonegonegone\n" + dir + "/.lm-abcdefgh", {".lm-abcdefgh"}, {}},
      {"cut short while written", std::string(kHeader) + dir + "/.lm-abcdefgh\n", {".lm-abcdefgh"}, {}},
      {"a link with a temp name", std::string(kHeader) + dir + "/.lm-linked01\nend\n", {".lm-linked01", "notes.txt"}, {}},
      {"a folder with a file of the user", std::string(kHeader) + dir + "/.lm-filled01\nend\n",
       {".lm-filled01", ".lm-filled01/mine.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the whole folder, because a sweep may have removed files that the next case needs.
    fs::remove_all(work);
    fs::create_directories(work / "sub");
    write_file(work / "sub" / "keep.txt", "keep");
    write_file(work / "notes.txt", "notes");
    write_file(work / ".lm-abcdefgh", "temp");
    write_file(work / ".lm-abcdefg", "short");
    fs::create_directories(work / ".lm-folder01");
    // The entry names only the folder, but this file has a temp name too, so it goes along with
    // the folder.
    write_file(work / ".lm-folder01" / ".lm-p0000001", "page");
    fs::create_directories(work / ".lm-filled01");
    // A file without a temp name has to keep its folder in place, even though the folder itself
    // has one.
    write_file(work / ".lm-filled01" / "mine.txt", "mine");
    // Leads to the user's notes, so both the link and its target can be checked after the sweep.
    fs::create_symlink(work / "notes.txt", work / ".lm-linked01");
    plant(kGoneEntry, c.text);
    remove_stale_temps();
    for (const auto& k : c.kept) EXPECT_TRUE(present(work / k)) << k;
    for (const auto& r : c.removed) EXPECT_FALSE(present(work / r)) << r;
    // Checked in each case, as several entries point at or near this file.
    EXPECT_EQ(read_file(work / "notes.txt"), "notes");
    EXPECT_EQ(journal_names(), std::vector<std::string>{}) << "every entry of an ended instance goes";
  }
}

// Tries a link in two places: as a single entry, and as the journal folder itself.
TEST_F(TempJournalTest, LinksInTheJournalAreNeverFollowed) {
  // An entry that is a link to a whole entry elsewhere.
  write_file(work / ".lm-abcdefgh", "temp");
  fs::path elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  // The entry is well formed and names a real temp file, so the file's survival shows that the
  // link was not followed.
  write_file(elsewhere / "entry", std::string(kHeader) + (work / ".lm-abcdefgh").native() + "\nend\n");
  fs::create_symlink(elsewhere / "entry", journal / kGoneEntry);
  remove_stale_temps();
  EXPECT_TRUE(present(work / ".lm-abcdefgh"));
  EXPECT_TRUE(present(elsewhere / "entry"));
  EXPECT_FALSE(present(journal / kGoneEntry)) << "the link itself goes";

  // The journal folder a link to a folder of the user's: nothing there goes.
  fs::remove_all(journal);
  // The target folder gets a valid entry under an ended instance's name, so a sweep that went
  // through the link would have something to act on.
  write_file(elsewhere / std::string(kGoneEntry), std::string(kHeader) + (work / ".lm-abcdefgh").native() + "\nend\n");
  write_file(elsewhere / "photo.jpg", "photo");
  fs::create_symlink(elsewhere, journal);
  remove_stale_temps();
  EXPECT_TRUE(present(work / ".lm-abcdefgh"));
  EXPECT_TRUE(present(elsewhere / "photo.jpg"));
  EXPECT_TRUE(present(elsewhere / std::string(kGoneEntry)));
}

// A second instance on the same home: a child process holding temps, one
// alone and a batch, while this process sweeps.
TEST_F(TempJournalTest, ARunningInstancesTempsStayUntilItEnds) {
  // The first pipe carries the names of the temps to the parent; the second keeps the child alive
  // until the parent closes its end.
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must close its own copy of the holding pipe's write end; otherwise its read below
  // would not see the end of the pipe when the parent lets go.
  if (child == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    auto single = create_temp_sibling(work / "merged.pdf");
    auto batch = TempBatch::reserve({work / "a-p001.pdf", work / "a-p002.pdf"});
    // _exit leaves at once, without the cleanup of the test program that the child inherited. Each
    // failure has its own code.
    if (!single || !batch || !batch->open(0) || !batch->open(1)) ::_exit(2);
    std::string names = single->path.native() + "\n" + batch->temps()[0].native() + "\n" + batch->temps()[1].native();
    if (::write(ready[1], names.data(), names.size()) < 0) ::_exit(3);
    ::close(ready[1]);
    char byte;
    // The parent sends no byte; closing its end makes this read return 0. The child then kills
    // itself, so no destructor removes its temps or entries, as after a crash.
    if (::read(hold[0], &byte, 1) < 0) ::_exit(5);  // until the parent lets go
    ::raise(SIGKILL);
    ::_exit(4);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  std::string names;
  char buf[4096];
  // Reads until the child closes its end. A child that failed early closes it by exiting, so this
  // does not hang.
  for (ssize_t n; (n = ::read(ready[0], buf, sizeof buf)) > 0;) names.append(buf, static_cast<std::size_t>(n));
  ::close(ready[0]);
  std::vector<fs::path> temps;
  // Splits at line feeds and keeps the last piece, which has none: for "ab\ncd" the pieces start
  // at 0 and 3, and the next start, 6, is past the size of 5. An empty text gives one empty path,
  // which the count below refuses.
  for (std::size_t at = 0; at <= names.size();) {
    std::size_t nl = std::min(names.find('\n', at), names.size());
    temps.emplace_back(names.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(temps.size(), 3u) << names;
  // Three temps in two entries: one for the single file and one shared by the batch.
  EXPECT_EQ(journal_names().size(), 2u) << "one entry for the batch";

  // The sweep returns how many temps it removed; none may go while their owner runs.
  EXPECT_EQ(remove_stale_temps(), 0u);
  for (const auto& t : temps) EXPECT_TRUE(present(t)) << t;
  EXPECT_EQ(journal_names().size(), 2u);

  ::close(hold[1]);
  int status = 0;
  // Waits for the child to be gone before the second sweep, which must find its owner ended.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Tells the intended kill from an early _exit, whose codes are 2 to 5.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // Counts files and not entries: 3 temps from 2 entries.
  EXPECT_EQ(remove_stale_temps(), 3u);
  for (const auto& t : temps) EXPECT_FALSE(present(t)) << t;
  EXPECT_EQ(journal_names(), std::vector<std::string>{});
  // Only this process's own lock is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.data() / "Lumanto" / "temp-owners"), fs::directory_iterator()), 1);
}

// Follows a batch from reserving names, through opening the files and renaming one, to closing it.
TEST_F(TempJournalTest, ABatchIsOneEntryAndClosingItLeavesOnlyWhatWasRenamed) {
  std::vector<fs::path> targets = {work / "p1.pdf", work / "p2.pdf", work / "p3.pdf"};
  auto batch = TempBatch::reserve(targets);
  ASSERT_TRUE(batch.has_value());
  ASSERT_EQ(batch->temps().size(), 3u);
  EXPECT_EQ(journal_names().size(), 1u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The temp sits beside its target, so the later rename stays within one folder.
    EXPECT_EQ(batch->temps()[i].parent_path(), work);
    EXPECT_TRUE(is_temp_name(batch->temps()[i].filename().native()));
    // The descriptor belongs to the caller, who closes it; the file stays until it is renamed or
    // the batch is closed.
    auto fd = batch->open(i);
    ASSERT_TRUE(fd.has_value());
    ::close(*fd);
  }
  EXPECT_FALSE(batch->open(0).has_value()) << "made exclusively";
  // One of the three is moved to its final name before the close, which must then remove only the
  // other two.
  fs::rename(batch->temps()[0], targets[0]);
  EXPECT_EQ(remove_stale_temps(), 0u) << "this instance's batch stays";
  batch->close();
  EXPECT_TRUE(present(targets[0]));
  // Lists the whole folder, so a leftover under an unexpected name would show as well.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(work)) left.push_back(e.path().filename().native());
  EXPECT_EQ(left, std::vector<std::string>{"p1.pdf"});
  EXPECT_EQ(journal_names(), std::vector<std::string>{});
}

// If "%" were written as it stands, "%41" would read back as "A" and the sweep would look in a
// folder that does not exist.
TEST_F(TempJournalTest, PathsWithAnyByteReadBack) {
  // A folder whose name holds a line feed, a tab and "%" is written escaped
  // and read back whole by the sweep of a later instance.
  fs::path odd = work / "a\nb\t%41";
  fs::create_directories(odd);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child makes one temp and kills itself, leaving the file and its entry for this process to
  // find.
  if (child == 0) {
    auto temp = create_temp_sibling(odd / "out.pdf");
    if (!temp) ::_exit(2);
    ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child's status is not examined; this count does that work, since a child that failed to
  // make its temp leaves the folder empty.
  ASSERT_EQ(std::distance(fs::directory_iterator(odd), fs::directory_iterator()), 1);
  EXPECT_EQ(remove_stale_temps(), 1u);
  // The temp goes, but the folder that held it belongs to the user and stays.
  EXPECT_TRUE(fs::is_empty(odd));
}

}  // namespace
}  // namespace lumanto::core
