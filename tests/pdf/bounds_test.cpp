// Resource bounds of the PDF tools: memory given back, no stray temp files,
// long names, reads of huge files, long page lists, object-model bombs and
// relative paths, through the real command table.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/atomic_file.h"
#include "core/memory.h"
#include "core/temp_journal.h"
#include "pdf/job_fixture.h"
#include "pdf/page_selection.h"
#include "support/pdf_builder.h"
#include "pdf/text/pdf_file.h"
#include "support/call.h"

using namespace lumanto;
using testkit::call;
namespace fs = std::filesystem;

namespace {

class BoundsTest : public testpdf::PdfJobTest {};

// The arenas are bounded before the runtime's threads start, as the program
// does at start-up.
struct BoundedArenas {
  BoundedArenas() { core::bound_allocator_arenas(); }
};
class MemoryGivenBack : BoundedArenas, public testpdf::PdfJobTest {};

std::vector<std::string> temp_names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().native().starts_with(".lm-")) out.push_back(e.path().filename().native());
  return out;
}

// A file of `size` bytes that holds `head` and then nothing (a hole).
void sparse_file(const fs::path& path, const std::string& head, std::uint64_t size) {
  testpdf::write_file(path, head);
  fs::resize_file(path, size);
}

// CPU time of this process, all threads (the job's pool included).
double process_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// One page whose font carries a /Widths array of `entries` entries, or a
// document of `objects` small objects hung off its one page.
std::string array_bomb(std::size_t entries) {
  std::string widths;
  widths.reserve(entries * 2);
  for (std::size_t i = 0; i < entries; ++i) widths += "0 ";
  return testpdf::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar " + std::to_string(entries) +
          " /Widths [" + widths + "] >>",
  });
}

std::string object_bomb(std::size_t objects) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Extra 4 0 R >>"};
  // A chain: each object points at the next, so a copy of the page takes all.
  for (std::size_t i = 4; i < objects + 4; ++i) objs.push_back("[" + std::to_string(i + 1) + " 0 R]");
  objs.push_back("null");
  return testpdf::build_pdf(objs);
}

// Files whose cross-reference data lies, written byte by byte. Each holds a
// /Widths array of 1.1 million entries (2.2 MB of text, over the bound) or
// 400,000 chained objects, and a table made so that measuring the gaps
// between the offsets it gives sees nothing large:
// - decoys: the objects are where the table says, and entries of objects
//   nobody uses point into the array every 256 KB;
// - moved: the font's entry points into its own array (qpdf rebuilds the
//   table when it reads the font and finds the true one), with the decoys;
// - hidden: the table names 4 objects; the font entry points at another
//   object, and the rebuild finds all 400,000;
// - packed: the font sits in an object stream whose header gives decoy
//   objects offsets inside the array;
// - nested: 60,000 objects, each one's array holding the next ("4 0 obj
//   [5 0 obj [ ..."), each under the bound but all of them over the same
//   bytes: measured one by one they would be read 60,000 times.
enum class Forgery { Decoys, Moved, Hidden, Packed, Nested };

std::string forged_xref_pdf(Forgery kind) {
  const std::size_t kDecoyStep = 256 * 1024;
  std::string widths = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar 1099999 /Widths [";
  for (int i = 0; i < 1'100'000; ++i) widths += "0 ";
  widths += "] >>";
  std::vector<std::pair<int, std::string>> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>"}};
  if (kind == Forgery::Hidden || kind == Forgery::Nested)
    objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Extra 4 0 R >>";
  if (kind == Forgery::Hidden) {
    for (int i = 4; i < 400'004; ++i) objects.emplace_back(i, "[" + std::to_string(i + 1) + " 0 R]");
    objects.emplace_back(400'004, "null");
  }
  // Type 1: offset; type 2: object stream and index.
  struct Entry {
    int type;
    std::uint64_t a, b;
  };
  std::map<int, Entry> table;
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  for (const auto& [number, text] : objects) {
    table[number] = {1, out.size(), 0};
    out += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
  }
  int decoy = 100;
  if (kind == Forgery::Nested) {
    const int last = 60'004;
    for (int n = 4; n < last; ++n) {
      table[n] = {1, out.size(), 0};
      out += std::to_string(n) + " 0 obj\n[";
    }
    out += std::string(last - 4, ']') + "\nendobj\n";
  } else if (kind == Forgery::Decoys || kind == Forgery::Moved) {
    const std::uint64_t font = out.size();
    out += "4 0 obj\n" + widths + "\nendobj\n";
    table[4] = {1, font, 0};
    for (std::uint64_t at = font + kDecoyStep; at < out.size(); at += kDecoyStep) table[decoy++] = {1, at, 0};
    if (kind == Forgery::Moved) table[4] = {1, font + widths.size() / 2, 0};
  } else if (kind == Forgery::Hidden) {
    std::map<int, Entry> named;
    for (int n = 1; n <= 3; ++n) named[n] = table[n];
    named[4] = table[3];  // "3 0 obj" where 4 should be
    table = named;
  } else {
    std::string header = "4 0";
    for (std::size_t at = kDecoyStep; at < widths.size(); at += kDecoyStep) {
      header += " " + std::to_string(decoy) + " " + std::to_string(at);
      table[decoy] = {2, 5, static_cast<std::uint64_t>(decoy - 99)};
      ++decoy;
    }
    table[4] = {2, 5, 0};
    header += "\n";
    const std::uint64_t stream = out.size();
    out += "5 0 obj\n<< /Type /ObjStm /N " + std::to_string(decoy - 99) + " /First " + std::to_string(header.size()) +
           " /Length " + std::to_string(header.size() + widths.size()) + " >>\nstream\n" + header + widths +
           "\nendstream\nendobj\n";
    table[5] = {1, stream, 0};
  }
  const int size = table.rbegin()->first + 1;
  const std::uint64_t xref = out.size();
  if (kind == Forgery::Packed) {
    // A cross-reference stream (type, 4-byte field, 2-byte field).
    std::string data;
    for (int n = 0; n < size; ++n) {
      auto it = table.find(n);
      Entry e = it == table.end() ? Entry{0, 0, n == 0 ? 65535u : 0u} : it->second;
      data += static_cast<char>(e.type);
      for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((e.a >> shift) & 0xFF);
      data += static_cast<char>((e.b >> 8) & 0xFF);
      data += static_cast<char>(e.b & 0xFF);
    }
    out += std::to_string(size) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size + 1) +
           " /W [1 4 2] /Root 1 0 R /Index [0 " + std::to_string(size) + "] /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
  } else {
    out += "xref\n0 " + std::to_string(size) + "\n";
    for (int n = 0; n < size; ++n) {
      auto it = table.find(n);
      char line[32];
      if (it == table.end())
        std::snprintf(line, sizeof line, "0000000000 %05d f \n", n == 0 ? 65535 : 0);
      else
        std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(it->second.a));
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\n";
  }
  out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

// Twelve page counts of a 10 MB PDF leave the idle host within 100 MB of
// where it started.
TEST_F(MemoryGivenBack, TwelveJobsLeaveTheHostNearIdle) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory on purpose";
#else
  // 2,000 pages with their own content: about 10 MB.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const std::string filler(4800, 'x');
  for (int i = 0; i < 2000; ++i) {
    kids += std::to_string(3 + 2 * i) + " 0 R ";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(4 + 2 * i) +
                   " 0 R >>");
    std::string content = "BT (" + filler + ") Tj ET";
    objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  objs[1] = "<< /Type /Pages /Count 2000 /Kids [" + kids + "] >>";
  fs::path pdf = dir.path() / "grande.pdf";
  testpdf::write_file(pdf, testpdf::build_pdf(objs));
  ASSERT_GT(fs::file_size(pdf), 9u << 20);

  const std::uint64_t idle = core::resident_bytes();
  for (int i = 0; i < 12; ++i) {
    auto r = call(dispatcher, "pdf_page_count", {{"path", pdf.string()}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value, 2000);
  }
  const std::uint64_t after = core::resident_bytes();
  EXPECT_LT(after, idle + (100u << 20)) << "idle " << (idle >> 20) << " MB, after " << (after >> 20) << " MB";
#endif
}

// A run killed while it writes leaves its temp file; the next start removes
// it, and only what the journal names.
// No runtime here: the process forks while it has a single thread, so the
// child finds no lock held by a thread it doesn't have.
class KilledRunTest : public ::testing::Test {
 protected:
  testkit::TempHome home;
  testkit::TempDir dir;
};

TEST_F(KilledRunTest, TempFilesOfAKilledRunGoAtTheNextStart) {
  fs::path target = dir.path() / "unido.pdf";
  fs::path bystander = dir.path() / ".lm-keepme1";  // a temp-like name nobody journaled
  testpdf::write_file(bystander, "mine");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto temp = core::create_temp_sibling(target);
    if (!temp) ::_exit(2);
    std::string half(1 << 20, '%');
    if (::write(temp->fd, half.data(), half.size()) < 0) ::_exit(3);
    ::raise(SIGKILL);  // mid-write
    ::_exit(4);
  }
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 6000 && ended == 0; ++i) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the writer did not end within a minute";
  }
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  auto left = temp_names_in(dir.path());
  ASSERT_EQ(left.size(), 2u);

  // The start-up sweep of a new run.
  EXPECT_EQ(core::remove_stale_temps(), 1u);
  EXPECT_EQ(temp_names_in(dir.path()), std::vector<std::string>{".lm-keepme1"});
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_empty(home.data() / "Lumanto" / "temp-journal"));

  // A temp of this run stays until its writer is done with it.
  auto mine = core::create_temp_sibling(target);
  ASSERT_TRUE(mine.has_value());
  ::close(mine->fd);
  EXPECT_EQ(core::remove_stale_temps(), 0u);
  EXPECT_TRUE(fs::exists(mine->path));
  core::discard_temp(mine->path);
  EXPECT_TRUE(fs::is_empty(home.data() / "Lumanto" / "temp-journal"));
}

// Temp names are short, so any name the file system takes for the output works.
TEST_F(BoundsTest, OutputNamesOf255BytesWork) {
  fs::path in = dir.path() / "in.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(2));
  std::string name = std::string(251, 'n') + ".pdf";
  ASSERT_EQ(name.size(), 255u);
  for (const char* slug : {"rotate-pdf", "protect-pdf", "page-numbers-pdf"}) {
    fs::path out = dir.path() / slug / name;
    auto done = run_tool(slug, {in.string()}, out.string(), {{"password", "clave"}});
    EXPECT_EQ(done["status"], "completed") << slug << ": " << done.dump();
    EXPECT_TRUE(fs::is_regular_file(out)) << slug;
    EXPECT_TRUE(temp_names_in(out.parent_path()).empty()) << slug;
  }
  fs::path text = dir.path() / (std::string(251, 't') + ".txt");
  ASSERT_TRUE(core::write_file_atomic(text, "hola").has_value());
  EXPECT_EQ(testpdf::read_file(text), "hola");
  EXPECT_TRUE(fs::is_empty(home.data() / "Lumanto" / "temp-journal"));
}

// A 4 GiB file (a hole after a PDF header) is answered at once, without
// reading it into memory; a picture too large to hold is refused unread.
TEST_F(BoundsTest, HugeInputsAreAnsweredAtOnce) {
  fs::path huge = dir.path() / "enorme.pdf";
  sparse_file(huge, "%PDF-1.4\n", std::uint64_t{4} << 30);
  const std::uint64_t before = core::resident_bytes();
  auto start = std::chrono::steady_clock::now();
  auto r = call(dispatcher, "pdf_page_count", {{"path", huge.string()}});
  EXPECT_LT(seconds_since(start), 10.0);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "PDF: No se pudo abrir " + huge.string() +
                           ": el archivo está dañado y es demasiado grande para repararlo (más de 256 MB)");
  EXPECT_LT(core::resident_bytes(), before + (256u << 20));

  fs::path picture = dir.path() / "foto.jpg";
  sparse_file(picture, "\xFF\xD8\xFF\xE0", std::uint64_t{300} << 20);
  auto done = run_tool("jpg-to-pdf", {picture.string()}, (dir.path() / "foto.pdf").string());
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["error"], "No se pudo abrir " + picture.string() + ": la imagen es demasiado grande (más de 256 MB)");
}

TEST(PageListBounds, ListsLongerThanTheDocumentCanMeanAreRefused) {
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string refused3 = "Validation: La lista de páginas es demasiado larga para un PDF de 3 páginas";
  struct Case {
    std::string text;
    std::uint64_t count;
    std::string error;  // empty: accepted
  } cases[] = {
      {repeat("1,", 1'000'000), 3, refused3},  // 2 MB of text
      {repeat("1,", 31), 3, refused3},         // 31 entries, 10 a page allowed
      {repeat("1,", 30), 3, ""},
      {repeat("1-3,", 10) + "1", 3, refused3},  // ranges count every page
      {repeat("1-3,", 10), 3, ""},
      {"1-100000", 100000, ""},
      {repeat("1-100000,", 11), 100000, "Validation: La lista de páginas es demasiado larga para un PDF de 100000 páginas"},
      {repeat(" ", 4097), 3, refused3},  // a few KB of text at most
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto r = pdf::parse_page_selection(c.text, c.count);
    EXPECT_LT(seconds_since(start), 1.0);
    if (c.error.empty())
      EXPECT_TRUE(r.has_value()) << c.text.substr(0, 40) << ": " << r.error().display();
    else
      EXPECT_EQ(r ? std::string("accepted") : r.error().display(), c.error) << c.text.substr(0, 40);
  }
  // A full reordering of a long document is still a list it can mean.
  std::string order;
  for (int p = 5000; p >= 1; --p) order += std::to_string(p) + (p > 1 ? "," : "");
  EXPECT_TRUE(pdf::parse_page_selection(order, 5000).has_value());
}

TEST_F(BoundsTest, LongPageListsFailTheJobBeforeAnyWork) {
  fs::path in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(3));
  std::string ones, turns;
  for (int i = 0; i < 1'000'000; ++i) ones += "1,";
  for (int i = 0; i < 100'000; ++i) turns += "1:90,";
  for (auto [slug, pages] : {std::pair{"reorder-pages-pdf", ones}, std::pair{"rotate-pdf", ones},
                             std::pair{"rotate-pdf", turns}, std::pair{"delete-pages-pdf", ones}}) {
    auto start = std::chrono::steady_clock::now();
    auto done = run_tool(slug, {in.string()}, out.string(), {{"pages", pages}});
    EXPECT_LT(seconds_since(start), 5.0) << slug;
    EXPECT_EQ(done["status"], "failed") << slug;
    EXPECT_EQ(done["error"], "Validation: La lista de páginas es demasiado larga para un PDF de 3 páginas") << slug;
  }
  EXPECT_FALSE(fs::exists(out));
}

// Bombs made here: a 10-million-entry array in 20 MB and 400,000 chained
// objects. Both are refused before anything is copied; a document just
// under the bounds still merges.
TEST_F(BoundsTest, ObjectModelBombsAreRefusedBeforeCopying) {
  fs::path other = dir.path() / "b.pdf", out = dir.path() / "unido.pdf";
  testpdf::write_file(other, testpdf::simple_pdf(1));
  // Baselines from this run, in CPU time (the load of the machine doesn't
  // count): files under the bounds, merged in full.
  auto merge_cpu = [&](const fs::path& file) {
    fs::remove(out);
    const double cpu0 = process_cpu_seconds();
    auto done = run_tool("merge-pdf", {file.string(), other.string()}, out.string());
    EXPECT_EQ(done["status"], "completed") << file << done.dump();
    return process_cpu_seconds() - cpu0;
  };
  fs::path fine = dir.path() / "bien.pdf";
  testpdf::write_file(fine, array_bomb(500'000));
  const double fine_array = merge_cpu(fine);
  fs::path chain = dir.path() / "cadena.pdf";
  testpdf::write_file(chain, object_bomb(100'000));
  const double chain_of_100k = merge_cpu(chain);
  fs::remove(out);

  struct Case {
    const char* name;
    std::string bytes;
    std::string why;
    double cpu_limit;  // seconds
    const char* limit_why;
  } cases[] = {
      // Twenty times the array above: refused for a fifth of what reading
      // it in full would cost.
      {"widths.pdf", array_bomb(10'000'000),
       "el PDF tiene un objeto demasiado grande para procesarlo (objeto 4, 20 MB; máximo 2 MB)", 4 * fine_array,
       "4 x a 500,000-entry array merged in full"},
      // Four times the chain above: at most twice linear in the objects.
      {"objetos.pdf", object_bomb(400'000), "el PDF tiene demasiados objetos para procesarlo (400004; máximo 300000)",
       8 * chain_of_100k, "8 x a 100,000-object chain merged in full"},
  };
  for (auto& c : cases) {
    fs::path bomb = dir.path() / c.name;
    testpdf::write_file(bomb, c.bytes);
    const double cpu0 = process_cpu_seconds();
    const std::uint64_t before = core::resident_bytes();
    auto done = run_tool("merge-pdf", {bomb.string(), other.string()}, out.string());
    EXPECT_LT(process_cpu_seconds() - cpu0, c.cpu_limit) << c.name << " against " << c.limit_why;
    EXPECT_LT(core::resident_bytes(), before + (512u << 20)) << c.name;
    EXPECT_EQ(done["status"], "failed") << c.name;
    EXPECT_EQ(done["error"], "PDF: No se pudo abrir " + bomb.string() + ": " + c.why) << c.name;
    EXPECT_FALSE(fs::exists(out));
  }
  // Many objects under the bound: the cross-reference table after the last
  // one is no part of it.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
  for (int i = 0; i < 150'000; ++i) objs.push_back("<< /V " + std::to_string(i) + " >>");
  fs::path many = dir.path() / "muchos.pdf";
  testpdf::write_file(many, testpdf::build_pdf(objs));
  auto count = call(dispatcher, "pdf_page_count", {{"path", many.string()}});
  EXPECT_TRUE(count.ok) << count.error();
}

// A table that lies about where objects are or how many there are changes
// nothing: each file is refused before anything is copied, and quickly.
TEST_F(BoundsTest, ForgedCrossReferencesDoNotHideBombs) {
  fs::path other = dir.path() / "b.pdf", out = dir.path() / "unido.pdf";
  testpdf::write_file(other, testpdf::simple_pdf(1));
  const std::string big = "el PDF tiene un objeto demasiado grande para procesarlo (objeto 4, 3 MB; máximo 2 MB)";
  struct Case {
    const char* name;
    Forgery kind;
    std::string why;
  } cases[] = {
      {"decoys.pdf", Forgery::Decoys, big},
      {"moved.pdf", Forgery::Moved, big},
      {"hidden.pdf", Forgery::Hidden, "el PDF tiene demasiados objetos para procesarlo (más de 300000; máximo 300000)"},
      {"packed.pdf", Forgery::Packed, big},
      {"nested.pdf", Forgery::Nested, "el PDF tiene objetos superpuestos y no se puede procesar"},
  };
  for (const auto& c : cases) {
    fs::path bomb = dir.path() / c.name;
    testpdf::write_file(bomb, forged_xref_pdf(c.kind));
    // The check itself first: a bomb that slipped past it would take the
    // machine's memory in the merge below.
    {
      QPDF q;
      q.setSuppressWarnings(true);
      pdf::text::open_pdf_file(q, bomb, c.name);
      auto why = pdf::text::object_model_refusal(q, bomb);
      if (!why) {
        ADD_FAILURE() << c.name << " passes the check";
        continue;
      }
      EXPECT_EQ(*why, c.why) << c.name;
    }
    auto start = std::chrono::steady_clock::now();
    auto done = run_tool("merge-pdf", {bomb.string(), other.string()}, out.string());
    EXPECT_LT(seconds_since(start), 20.0) << c.name;
    EXPECT_EQ(done["error"], "PDF: No se pudo abrir " + bomb.string() + ": " + c.why) << c.name;
    EXPECT_FALSE(fs::exists(out));
  }
}

// Every command that takes a path takes an absolute one.
TEST_F(BoundsTest, RelativePathsAreValidationErrors) {
  fs::path in = dir.path() / "in.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"pdf_page_count", {{"path", "a.pdf"}}, "Validation: Usa una ruta absoluta: a.pdf"},
      {"pdf_page_thumbnails", {{"path", "./a.pdf"}}, "Validation: Usa una ruta absoluta: ./a.pdf"},
      {"ocr_image_to_text", {{"request", {{"path", "scan.png"}}}}, "Validation: Usa una ruta absoluta: scan.png"},
      {"get_file_size", {{"path", "a.pdf"}}, "Validation: Usa una ruta absoluta: a.pdf"},
      {"set_user_component_path", {{"componentId", "ffmpeg"}, {"path", " bin/ffmpeg "}},
       "Validation: Usa una ruta absoluta: bin/ffmpeg"},
  };
  for (const auto& c : cases) {
    auto r = call(dispatcher, c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.error(), c.error) << c.command;
  }
  // Tool runs answer a job, which fails on the path.
  auto rel_in = run_tool("rotate-pdf", {"a.pdf"}, (dir.path() / "o.pdf").string());
  EXPECT_EQ(rel_in["error"], "Validation: Usa una ruta absoluta: a.pdf");
  auto rel_out = run_tool("rotate-pdf", {in.string()}, "rel-out.pdf");
  EXPECT_EQ(rel_out["error"], "Validation: Usa una ruta absoluta: rel-out.pdf");
  auto merge = run_job("merge_pdf_files", {{"inputPaths", {in.string(), "b.pdf"}}, {"outputPath", "/tmp/x.pdf"}});
  EXPECT_EQ(merge.back()["error"], "Validation: Usa una ruta absoluta: b.pdf");
  EXPECT_FALSE(fs::exists("rel-out.pdf"));
}
