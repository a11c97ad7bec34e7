/*
 * Checks the path helpers, first on plain strings and then on real files in a temporary folder.
 * The string tests pin down normalising, splitting into name, extension and parent, file URIs and
 * numbered names. The disk tests cover PDF validation, the making of parent folders and
 * place_file, which needs the numbering rule when a name is taken. The expected error texts are
 * compared letter by letter, so rewording a message means changing it here too.
 */
#include "core/path_rules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/atomic_file.h"
#include "support/temp_home.h"

namespace lumanto {
namespace {

TEST(PathRules, Normalisation) {
  struct Case {
    std::string_view in, out;
  };
  // Repeated slashes, inner "." parts and a trailing slash go, but ".." stays: if b is a symbolic
  // link, /a/b/../c need not be /a/c. A leading "." is kept, and a backslash is an ordinary
  // character.
  const Case cases[] = {
      {"/home//ana/./docs/", "/home/ana/docs"},
      {"/a/b/../c", "/a/b/../c"},
      {"//a///b", "/a/b"},
      {"/", "/"},
      {"", ""},
      {"docs/./x/", "docs/x"},
      {"./docs", "./docs"},
      {".", "."},
      {"a\\b/c", "a\\b/c"},
      {"/tmp/./.", "/tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::normalize_path(c.in), c.out) << c.in;
  EXPECT_TRUE(core::is_absolute_path("/x"));
  EXPECT_FALSE(core::is_absolute_path("x/y"));
  EXPECT_FALSE(core::is_absolute_path(""));
}

TEST(PathRules, NamesAndExtensions) {
  struct Case {
    std::string_view path;
    std::optional<std::string> name, ext, parent;
  };
  // An empty parent and no parent are different answers: "file.txt" has the parent "", while "/"
  // has none. A leading dot starts a name, not an extension, and ".." is no name although its
  // parent is still found.
  const Case cases[] = {
      {"/a/b.PDF", "b.PDF", "PDF", "/a"},
      {"/a/b.tar.gz", "b.tar.gz", "gz", "/a"},
      {"/a/.hidden", ".hidden", std::nullopt, "/a"},
      {"/a/noext", "noext", std::nullopt, "/a"},
      {"/file", "file", std::nullopt, "/"},
      {"file.txt", "file.txt", "txt", ""},
      {"/", std::nullopt, std::nullopt, std::nullopt},
      {"/a/..", std::nullopt, std::nullopt, "/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::file_name_of(c.path), c.name) << c.path;
    EXPECT_EQ(core::extension_of(c.path), c.ext) << c.path;
    EXPECT_EQ(core::parent_of(c.path), c.parent) << c.path;
  }
  EXPECT_TRUE(core::has_mp3_extension("/m/Song.MP3"));
  // The last extension decides, so an unfinished ".mp3.part" download doesn't count as MP3.
  EXPECT_FALSE(core::has_mp3_extension("/m/song.mp3.part"));
  EXPECT_FALSE(core::has_mp3_extension("/m/mp3"));
}

TEST(PathRules, ValidatePdfPath) {
  testkit::TempDir dir;
  auto p = [&](const char* name) { return (dir.path() / name).string(); };
  std::ofstream(p("a.PDF")) << "%PDF";
  std::ofstream(p("notes.txt")) << "x";
  // A folder whose name ends in .pdf passes the extension rule, so it can fail for not being a
  // file.
  std::filesystem::create_directory(p("folder.pdf"));
  EXPECT_TRUE(core::validate_pdf_path(p("a.PDF")));
  EXPECT_EQ(core::validate_pdf_path(p("folder.pdf")).error().display(), "Validation: La ruta no es un archivo");
  EXPECT_EQ(core::validate_pdf_path(p("notes.txt")).error().display(), "Validation: Solo se permiten archivos .pdf");
  EXPECT_EQ(core::validate_pdf_path(p("gone.pdf")).error().display(),
            "Validation: El archivo no existe: " + p("gone.pdf"));
}

TEST(PathRules, EnsureParentDirAndFileUri) {
  testkit::TempDir dir;
  auto out = (dir.path() / "x" / "y" / "out.pdf").string();
  ASSERT_TRUE(core::ensure_parent_dir(out));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "x" / "y"));
  // A bare name has no folder part, so there is nothing to create and the call succeeds.
  EXPECT_TRUE(core::ensure_parent_dir("bare.pdf"));
  std::ofstream(dir.path() / "file") << "x";
  // A regular file stands where the folder should be, so creating it fails with an I/O error.
  auto blocked = core::ensure_parent_dir((dir.path() / "file" / "out.pdf").string());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().display().substr(0, 5), "I/O: ");

  EXPECT_EQ(core::file_uri("/home/ana/Mis docs/100% #1?.pdf"),
            "file:///home/ana/Mis%20docs/100%25%20%231%3F.pdf");
  // Escaping works on UTF-8 bytes: "ñ" is C3 B1 and becomes %C3%B1. Slashes stay as they are.
  EXPECT_EQ(core::file_uri("/d/a\xc3\xb1o"), "file:///d/a%C3%B1o");
}

TEST(PathRules, NumberedNamesFitInAName) {
  const std::string n250(250, 'a');
  std::string two_byte;
  for (int i = 0; i < 125; ++i) two_byte += "\xc3\xb1";  // 250 bytes of "ñ"
  struct Case {
    std::string wanted;
    int n;
    std::string name;
  };
  // A name may take 255 bytes. " (2)" and ".pdf" use 8 and leave 247 for the stem; " (1000)" uses
  // three more and leaves 244. With two-byte letters 247 would split one, so the stem stops at
  // 246, or 123 letters.
  const Case cases[] = {
      {"/d/informe.pdf", 2, "informe (2).pdf"},
      {"/d/sin", 12, "sin (12)"},
      {"/d/" + n250 + ".pdf", 2, std::string(247, 'a') + " (2).pdf"},
      {"/d/" + n250 + ".pdf", 1000, std::string(244, 'a') + " (1000).pdf"},
      // Cut between letters, never inside one.
      {"/d/" + two_byte + ".pdf", 2, two_byte.substr(0, 246) + " (2).pdf"},
  };
  for (const auto& c : cases) {
    auto got = core::numbered_name(c.wanted, c.n);
    EXPECT_EQ(got.filename().string(), c.name) << c.wanted;
    EXPECT_EQ(got.parent_path(), std::filesystem::path(c.wanted).parent_path());
    EXPECT_LE(got.filename().string().size(), 255u);
  }
}

TEST(PathRules, AFreeNamePast255BytesLeavesRoomForItsNumber) {
  testkit::TempDir dir;
  auto wanted = dir.path() / (std::string(251, 'x') + ".pdf");  // 255 bytes, taken
  std::ofstream(wanted) << "old";
  auto temp = dir.path() / "t";
  std::ofstream(temp) << "new";
  // The wanted name has 251 + 4 = 255 bytes and is taken, so adding " (2)" as it stands would give
  // 259. The stem loses four bytes and the new name is 255 bytes again.
  auto placed = core::place_file(temp, wanted, core::OnTaken::FreeName);
  ASSERT_TRUE(placed) << placed.error().display();
  EXPECT_EQ(placed->filename().string(), std::string(247, 'x') + " (2).pdf");
  std::ifstream in(*placed);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
}

}  // namespace
}  // namespace lumanto
