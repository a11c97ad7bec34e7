/*
 * Checks how ZIP and TGZ packages are unpacked into a folder: which path an entry name leads to,
 * which entries are refused and in what words, and what is on disk afterwards. Tests of extraction
 * mostly build a small archive in a temporary folder, unpack it beside the package and inspect the
 * result. Entries are handled in archive order and a refusal stops the run, so several tests look
 * for the absence of a later entry. Limits on bytes and entries are tested twice, as numbers
 * derived from the package size and as explicit values given to the bounded functions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "components/archive.h"
#include "package_builder.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace lumanto;
using namespace lumanto::components;
using Item = testkit::ArchiveItem;
using T = testkit::ArchiveItem::Type;

// Works on names alone, so the target folder need not exist.
TEST(SafeArchiveEntryPath, Rules) {
  const fs::path target = "/stage/s";
  struct Case {
    const char* name;
    const char* want;  // a path, or the refusal text
  };
  // A backslash counts as a separator, so "\x" is absolute and "a/..\..\b" contains "..". A colon
  // is refused wherever it stands, which covers drive letters and stream names alike. Single dots
  // are kept as they are, and an empty name gives the target itself.
  const Case cases[] = {
      {"bin/tool", "/stage/s/bin/tool"},
      {"bin\\tool.exe", "/stage/s/bin/tool.exe"},
      {"./a/./b", "/stage/s/./a/./b"},
      {"", "/stage/s"},
      {"/x", "Ruta absoluta rechazada en archivo"},
      {"\\x", "Ruta absoluta rechazada en archivo"},
      {"C:/x.exe", "Ruta absoluta rechazada en archivo"},
      {"a.txt:stream", "Ruta absoluta rechazada en archivo"},
      {"a/../", "Path traversal (..) rechazado"},
      {"..", "Path traversal (..) rechazado"},
      {"a/..\\..\\b", "Path traversal (..) rechazado"},
  };
  for (const auto& c : cases) {
    auto r = safe_archive_entry_path(target, c.name);
    // Folds both outcomes into one text, so a path and a refusal can share the same column of the
    // table.
    std::string got = r ? r->string() : r.error().text();
    EXPECT_EQ(got, c.want) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().kind(), ComponentError::Kind::Validation);
    }
  }
}

// One list of items goes through both formats, which must give the same tree.
TEST(ArchiveExtraction, WritesFilesFoldersAndBackslashNames) {
  for (auto format : {testkit::ArchiveFormat::Zip, testkit::ArchiveFormat::Tgz}) {
    testkit::TempDir dir;
    fs::path pkg = dir.path() / "pkg";
    // The backslash name must create the share folder without a folder entry of its own. With
    // dup.txt listed twice the later entry replaces the earlier, so "second" is what remains.
    testkit::write_archive(pkg, format,
                           {{"bin/", "", T::Dir},
                            {"bin/tool", "#!/bin/sh\necho 1\n", T::File, 0755},
                            {"share\\doc.txt", "doc"},
                            {"empty", "", T::Dir},
                            {"dup.txt", "first"},
                            {"dup.txt", "second"}});
    fs::path out = dir.path() / "out";
    auto r = format == testkit::ArchiveFormat::Zip ? extract_zip_archive(pkg, out) : extract_tgz_archive(pkg, out);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(testkit::read_file(out / "bin/tool"), "#!/bin/sh\necho 1\n");
    EXPECT_EQ(testkit::read_file(out / "share/doc.txt"), "doc");
    EXPECT_TRUE(fs::is_directory(out / "empty"));
    EXPECT_EQ(testkit::read_file(out / "dup.txt"), "second");
    // Execute bits travel with the file.
    EXPECT_NE(fs::status(out / "bin/tool").permissions() & fs::perms::owner_exec, fs::perms::none);
  }
}

// The two extractors have checks of their own ahead of the common path rules, so the text shows
// which check caught an entry.
TEST(ArchiveExtraction, Refusals) {
  struct Case {
    const char* label;
    testkit::ArchiveFormat format;
    std::vector<Item> items;
    const char* display;
  };
  using F = testkit::ArchiveFormat;
  // In file entries two dots in a row are enough for a refusal, even inside a harmless name such
  // as "notes..txt". The ZIP folder entry "a/../" is answered by the path rule instead, with a
  // different text. Links are refused even when they point to a file in the same archive, and hard
  // links share the message for symbolic ones.
  const std::vector<Case> cases = {
      {"zip dots in file", F::Zip, {{"bin/../x.exe", "x"}}, "Validación: Entrada ZIP sospechosa rechazada"},
      {"zip dots in name", F::Zip, {{"notes..txt", "x"}}, "Validación: Entrada ZIP sospechosa rechazada"},
      {"zip dir traversal", F::Zip, {{"a/../", "", T::Dir}}, "Validación: Path traversal (..) rechazado"},
      {"zip absolute", F::Zip, {{"/etc/x", "x"}}, "Validación: Ruta absoluta rechazada en archivo"},
      {"zip colon", F::Zip, {{"a.txt:stream", "x"}}, "Validación: Ruta absoluta rechazada en archivo"},
      {"zip symlink", F::Zip, {{"link", "", T::Symlink, 0777, 1, "/etc/passwd"}},
       "Validación: Enlaces simbólicos rechazados en archivo"},
      {"tgz dots", F::Tgz, {{"notes..txt", "x"}}, "Validación: Entrada TGZ sospechosa rechazada"},
      {"tgz traversal", F::Tgz, {{"../escape", "x"}}, "Validación: Entrada TGZ sospechosa rechazada"},
      {"tgz absolute", F::Tgz, {{"/abs", "x"}}, "Validación: Ruta absoluta rechazada en archivo"},
      {"tgz symlink", F::Tgz, {{"ok.txt", "x"}, {"link", "", T::Symlink, 0777, 1, "ok.txt"}},
       "Validación: Enlaces simbólicos rechazados en archivo"},
      {"tgz hardlink", F::Tgz, {{"ok.txt", "x"}, {"hard", "", T::Hardlink, 0644, 1, "ok.txt"}},
       "Validación: Enlaces simbólicos rechazados en archivo"},
      {"tgz fifo", F::Tgz, {{"pipe", "", T::Fifo}}, "Validación: Entrada TGZ sospechosa rechazada"},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    fs::path pkg = dir.path() / "pkg";
    testkit::write_archive(pkg, c.format, c.items);
    fs::path out = dir.path() / "out";
    auto r = c.format == F::Zip ? extract_zip_archive(pkg, out) : extract_tgz_archive(pkg, out);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().display(), c.display) << c.label;
    // The entry "../escape" would land here, next to the out folder, if it were followed.
    EXPECT_FALSE(fs::exists(dir.path() / "escape")) << c.label;
  }
}

// Nothing is rolled back on a refusal, so a caller that gets an error may still find files in the
// output folder.
TEST(ArchiveExtraction, EntriesBeforeARefusalStayAndNothingAfterIsWritten) {
  testkit::TempDir dir;
  fs::path pkg = dir.path() / "pkg.tgz";
  // The link sits in the middle on purpose: one ordinary file comes before it and one after.
  testkit::write_archive(pkg, testkit::ArchiveFormat::Tgz,
                         {{"before.txt", "b"}, {"l", "", T::Symlink, 0777, 1, "before.txt"}, {"after.txt", "a"}});
  auto r = extract_tgz_archive(pkg, dir.path() / "out");
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::exists(dir.path() / "out/before.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "out/after.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "out/l"));
}

// Permission bits and modification times come from the archive, with two exceptions: a time of 0
// is stored as 1, and the setuid bit is dropped.
TEST(ArchiveExtraction, TgzTimesAndReadOnlyFiles) {
  testkit::TempDir dir;
  fs::path pkg = dir.path() / "pkg.tgz";
  testkit::write_archive(pkg, testkit::ArchiveFormat::Tgz,
                         {{"ro.txt", "r", T::File, 0444, 1700000000}, {"zero.txt", "z", T::File, 0644, 0},
                          {"setuid", "s", T::File, 04755}});
  fs::path out = dir.path() / "out";
  ASSERT_TRUE(extract_tgz_archive(pkg, out));
  struct stat st;
  ASSERT_EQ(::stat((out / "ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(st.st_mtime, 1700000000);
  ASSERT_EQ(::stat((out / "zero.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1);
  ASSERT_EQ(::stat((out / "setuid").c_str(), &st), 0);
  // The mask is 07777 here because 0777 would hide a setuid bit that had survived; 04755 must come
  // out as 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// The prefix tells at which stage reading failed, and only the prefix is compared. The same junk
// fails as a whole for ZIP but at its first entry for TGZ, while a file that does not exist is an
// Io error.
TEST(ArchiveExtraction, BrokenAndEncryptedArchives) {
  testkit::TempDir dir;
  fs::path junk = dir.path() / "junk";
  testkit::write_file(junk, std::string(1000, 'j'));
  auto z = extract_zip_archive(junk, dir.path() / "z");
  ASSERT_FALSE(z);
  EXPECT_TRUE(z.error().display().starts_with("ZIP inválido: ")) << z.error().display();
  auto t = extract_tgz_archive(junk, dir.path() / "t");
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().display().starts_with("TGZ entry: ")) << t.error().display();
  auto missing = extract_zip_archive(dir.path() / "nope.zip", dir.path() / "m");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ComponentError::Kind::Io);

  fs::path enc = dir.path() / "enc.zip";
  // The last argument encrypts the archive, and the extractor is given no password. It must stop
  // at the first entry rather than skip it, so after.txt is not written.
  testkit::write_archive(enc, testkit::ArchiveFormat::Zip, {{"secret.txt", "s"}, {"after.txt", "a"}}, "pw");
  auto e = extract_zip_archive(enc, dir.path() / "e");
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().display().starts_with("ZIP entry: ")) << e.error().display();
  EXPECT_FALSE(fs::exists(dir.path() / "e/after.txt"));
}

// No entries is a valid package, not a broken one.
TEST(ArchiveExtraction, EmptyArchiveSucceeds) {
  testkit::TempDir dir;
  fs::path pkg = dir.path() / "empty.tgz";
  testkit::write_archive(pkg, testkit::ArchiveFormat::Tgz, {});
  EXPECT_TRUE(extract_tgz_archive(pkg, dir.path() / "out"));
}

TEST(ArchiveExtraction, WhatAPackageMayUnpackToFollowsFromItsSize) {
  // The limit is 32 times the package size, with a floor of 64 MiB: 2 MiB gives exactly 64 MiB and
  // 3 MiB gives 96 MiB. For huge sizes the product would overflow, so it stays at the largest
  // value.
  const std::pair<std::uint64_t, std::uint64_t> limits[] = {
      {0, 64ull << 20}, {2ull << 20, 64ull << 20}, {3ull << 20, 96ull << 20}, {UINT64_MAX / 8, UINT64_MAX}};
  for (const auto& [size, limit] : limits) EXPECT_EQ(unpacked_size_limit(size), limit) << size;

  // The limit holds for all the entries together, in either format.
  for (auto format : {testkit::ArchiveFormat::Zip, testkit::ArchiveFormat::Tgz}) {
    testkit::TempDir dir;
    fs::path pkg = dir.path() / "pkg";
    // Each file has 600 bytes, so the limit of 1200 is met exactly and accepted, while 1199 is
    // passed only by the second file. The message shows the 1199-byte limit as 1 MB, not 0.
    testkit::write_archive(pkg, format, {{"a.bin", std::string(600, 'a')}, {"b.bin", std::string(600, 'b')}});
    auto extract = format == testkit::ArchiveFormat::Zip ? extract_zip_archive_bounded : extract_tgz_archive_bounded;
    EXPECT_TRUE(extract(pkg, dir.path() / "fits", 1200));
    auto refused = extract(pkg, dir.path() / "over", 1199);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Validación: El paquete descomprimido pasa de 1 MB, el límite para su tamaño; instalación rechazada");
    EXPECT_FALSE(fs::exists(dir.path() / "over/b.bin"));
  }
}

namespace lumanto::components {
namespace {

// Tens of thousands of empty entries pack into a few hundred kB: a package
// holds at most one entry for each KiB of it (never fewer than 10,000), in
// either format, and is refused past that before the entry is written.
TEST(ArchiveExtraction, HowManyEntriesAPackageMayHoldFollowsFromItsSize) {
  // 310 KiB would allow only 310 entries, so the floor of 10,000 applies; 20 MiB divided by 1024
  // gives 20,480.
  const std::pair<std::uint64_t, std::uint64_t> limits[] = {
      {0, 10000}, {310 * 1024, 10000}, {20ull << 20, 20480}, {UINT64_MAX, UINT64_MAX / 1024}};
  for (const auto& [size, limit] : limits) EXPECT_EQ(unpacked_entry_limit(size), limit) << size;

  for (auto format : {testkit::ArchiveFormat::Zip, testkit::ArchiveFormat::Tgz}) {
    testkit::TempDir dir;
    fs::path pkg = dir.path() / "pkg";
    // The folder counts as an entry too, which makes three: a limit of 3 fits, and a limit of 2 is
    // passed at "b".
    testkit::write_archive(pkg, format, {{"d", "", testkit::ArchiveItem::Type::Dir}, {"d/a", "a"}, {"b", "b"}});
    auto extract = format == testkit::ArchiveFormat::Zip ? extract_zip_archive_bounded : extract_tgz_archive_bounded;
    EXPECT_TRUE(extract(pkg, dir.path() / "fits", UnpackLimits(1 << 20, 3)));
    auto refused = extract(pkg, dir.path() / "over", UnpackLimits(1 << 20, 2));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Validación: El paquete tiene más de 2 entradas, el límite para su tamaño; instalación rechazada");
    EXPECT_FALSE(fs::exists(dir.path() / "over/b"));
  }

  // The bomb itself: 10,001 empty files in a package of a few kB.
  testkit::TempDir dir;
  std::vector<testkit::ArchiveItem> many;
  // The loop includes 10000, so the names run from f0 to f10000 and the last is one entry too
  // many.
  for (int i = 0; i <= 10000; ++i) many.push_back({"f" + std::to_string(i), ""});
  fs::path pkg = dir.path() / "many.tgz";
  testkit::write_archive(pkg, testkit::ArchiveFormat::Tgz, many);
  // A package has to be larger than 10,000 KiB before its size raises the limit, so below 1 MiB
  // the floor is what applies.
  ASSERT_LT(fs::file_size(pkg), 1u << 20);
  auto refused = extract_tgz_archive(pkg, dir.path() / "out");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "Validación: El paquete tiene más de 10000 entradas, el límite para su tamaño; instalación rechazada");
  EXPECT_FALSE(fs::exists(dir.path() / "out/f10000"));
}

}  // namespace
}  // namespace lumanto::components
