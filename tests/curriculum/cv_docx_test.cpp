// The résumé as a Word document, read back with libzip and pugixml, and
// opened by LibreOffice.
#include <gtest/gtest.h>

#include <fstream>
#include <pugixml.hpp>

#include "core/atomic_file.h"
#include "core/external_run.h"
#include "core/path_rules.h"
#include "core/uuid.h"
#include "curriculum/docx/cv_docx.h"
#include "support/temp_home.h"
#include "support/zip_entry.h"

using namespace lumanto;
namespace fs = std::filesystem;
using curriculum::SortedJson;

namespace {

// One paragraph as the tests compare it. The size is in half-points, as Word stores it, so 36
// means 18 pt. The defaults let a short row such as {"SQL · Python", 20} stand for plain text with
// no colour set.
struct Para {
  std::string text;
  int size = 0;
  bool bold = false;
  bool italic = false;
  std::string color;
  bool operator==(const Para&) const = default;
};

// GoogleTest prints paragraphs through this operator when a comparison fails; without it they
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const Para& p) {
  return os << "{\"" << p.text << "\", " << p.size << (p.bold ? ", b" : "") << (p.italic ? ", i" : "") << ", "
            << p.color << "}";
}

SortedJson sample() {
  auto text = core::read_whole_file(testkit::fixtures_dir() / "cv" / "sample-resume.json");
  return SortedJson::parse(*text);
}

// The paragraphs of word/document.xml; every text must keep its spaces.
std::vector<Para> paragraphs(const fs::path& docx) {
  std::string xml = testkit::zip_entry(docx, "word/document.xml");
  pugi::xml_document doc;
  // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
  // value. After a failed load the comparison in the caller fails as well.
  EXPECT_TRUE(doc.load_string(xml.c_str())) << xml.substr(0, 200);
  std::vector<Para> out;
  for (auto p : doc.child("w:document").child("w:body").children("w:p")) {
    auto r = p.child("w:r");
    // The style is read from the first run only, so a second run in the paragraph would go unseen
    // without this check.
    EXPECT_TRUE(r.next_sibling("w:r").empty());
    Para para;
    auto props = r.child("w:rPr");
    para.size = props.child("w:sz").attribute("w:val").as_int();
    EXPECT_EQ(para.size, props.child("w:szCs").attribute("w:val").as_int());
    // Bold and italic count only when the complex-script twin is set too. With one of the pair
    // missing, the paragraph reads as plain and differs from the expected row.
    para.bold = !props.child("w:b").empty() && !props.child("w:bCs").empty();
    para.italic = !props.child("w:i").empty() && !props.child("w:iCs").empty();
    para.color = props.child("w:color").attribute("w:val").value();
    for (auto piece : r.children()) {
      // Breaks and texts are joined in document order, so a text, a w:br and another text come
      // back as one string with a newline in it.
      if (std::string_view(piece.name()) == "w:br") para.text += "\n";
      if (std::string_view(piece.name()) != "w:t") continue;
      EXPECT_STREQ(piece.attribute("xml:space").value(), "preserve");
      para.text += piece.text().get();
    }
    out.push_back(para);
  }
  return out;
}

TEST(CvDocx, SampleResumeParagraphs) {
  testkit::TempDir dir;
  // Neither a nor b exists yet, so the build has to create the parent folders itself.
  fs::path out = dir.path() / "a" / "b" / "cv.docx";
  ASSERT_TRUE(curriculum::build_cv_docx(sample(), out, ""));
  // No accent is passed, so A is the one the sample content brings. M is the grey that stays the
  // same under any accent in these tests.
  const std::string A = "0F766E", M = "64748B";
  const std::vector<Para> expected = {
      {"Lucía Fernández", 36, true, false, A},
      {"Ingeniera de datos", 24, false, true, M},
      {"lucia@example.com · +34 600 000 000 · Sevilla · https://lucia.example.com", 18, false, false, M},
      {"Perfil", 26, true, false, A},
      {"Diez años con datos <grandes> & pequeños.", 20},
      {"Experiencia", 26, true, false, A},
      {"• Jefa de datos — Acme \"Datos\"", 20, true},
      {"2019 – Actualidad", 18, false, false, M},
      {"Lideré equipo\nReduje costes un 30 %", 20},
      {"• Analista", 20, true},
      {"2015 – 2019", 18, false, false, M},
      {"Formación", 26, true, false, A},
      {"• Grado en Matemáticas — 2014", 20},
      {"Habilidades", 26, true, false, A},
      {"SQL · Python", 20},
      {"Proyectos", 26, true, false, A},
      {"Tecnologías: Spark, Kafka", 18},
      {"Certificaciones", 26, true, false, A},
      {"• AWS Data — Amazon — 2022", 20},
      {"Idiomas", 26, true, false, A},
      {"• Inglés (C1)", 20},
      {"•  (B2)", 20},
  };
  EXPECT_EQ(paragraphs(out), expected);
  // An A4 portrait page.
  pugi::xml_document doc;
  doc.load_string(testkit::zip_entry(out, "word/document.xml").c_str());
  auto size = doc.child("w:document").child("w:body").child("w:sectPr").child("w:pgSz");
  // Page sizes are in twentieths of a point: 11906 / 20 is about 595.3 pt, or 210 mm, and 16838
  // gives 297 mm.
  EXPECT_EQ(size.attribute("w:w").as_int(), 11906);
  EXPECT_EQ(size.attribute("w:h").as_int(), 16838);
  // An empty text has no root element and fails to load, so this catches an empty part as well as
  // a malformed one.
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/styles.xml"})
    EXPECT_TRUE(pugi::xml_document().load_string(testkit::zip_entry(out, part).c_str())) << part;
}

TEST(CvDocx, LayoutEdgeCases) {
  // Wraps one section with a matching id and order entry, since a section missing from the order
  // would not be laid out.
  auto one = [](SortedJson section) {
    section["id"] = "s";
    return SortedJson{{"sections", {section}}, {"sectionOrder", {"s"}}};
  };
  const std::string F = "4F46E5", M = "64748B";
  // The rows leave out the name paragraph, which is the same in each case and is put in front by
  // the loop.
  struct Case {
    SortedJson content;
    std::vector<Para> after_name;
  };
  // A missing title falls back to the type, except for summary, which reads "Resumen". An
  // experience item always gets its date line, so even the string "texto" gives " – Actualidad",
  // whereas education skips such an item. Skills with only blank names keep their heading, but a
  // blank summary loses it. The project with both technologies and a url shows just the url.
  const Case cases[] = {
      {SortedJson::object(), {}},
      {{{"personal", {{"email", "a@b.c"}, {"website", "w.es"}}}}, {{"a@b.c · w.es", 18, false, false, M}}},
      {one({{"type", "experience"}, {"items", {{{"role", "Dev"}}}}}),
       {{"experience", 26, true, false, F}, {"• Dev", 20, true}, {" – Actualidad", 18, false, false, M}}},
      {one({{"type", "experience"}, {"title", "X"}, {"items", {"texto"}}}),
       {{"X", 26, true, false, F}, {" – Actualidad", 18, false, false, M}}},
      {one({{"type", "education"}, {"items", {"texto", {{"degree", "G"}, {"endDate", "2020"}}}}}),
       {{"education", 26, true, false, F}, {"• G — 2020", 20}}},
      {one({{"type", "skills"}, {"title", "S"}, {"items", {{{"name", " "}}}}}), {{"S", 26, true, false, F}}},
      {one({{"type", "summary"}, {"content", " "}, {"items", {{{"name", "x"}}}}}), {}},
      {one({{"type", "summary"}, {"content", "Hola"}}), {{"Resumen", 26, true, false, F}, {"Hola", 20}}},
      {one({{"type", "projects"}, {"items", {{{"name", "P"}, {"technologies", {"a", "b"}}, {"url", "u"}}}}}),
       {{"projects", 26, true, false, F}, {"• P", 20, true}, {"u", 18}}},
      {one({{"type", ""}, {"items", {{{"name", "N"}, {"description", "D"}}}}}),
       {{"", 26, true, false, F}, {"• N", 20}, {"D", 20}}},
      {one({{"type", "otro"}, {"visible", false}, {"items", {{{"title", "T"}}}}}), {}},
      // Characters XML can't hold are dropped; spaces and markup characters stay.
      {{{"personal", {{"jobTitle", "a\x0b b  <c> & \"d\"\x01"}}}}, {{"a b  <c> & \"d\"", 24, false, true, M}}},
  };
  testkit::TempDir dir;
  for (const auto& c : cases) {
    // A fresh name for each case means no document can be mistaken for the one before it.
    fs::path out = dir.path() / (core::uuid_v4() + ".docx");
    ASSERT_TRUE(curriculum::build_cv_docx(c.content, out, "")) << c.content.dump();
    // No case holds a fullName or an accent, so the name line is the stand-by title in the default
    // colour.
    std::vector<Para> expected = {{"Currículum", 36, true, false, F}};
    expected.insert(expected.end(), c.after_name.begin(), c.after_name.end());
    EXPECT_EQ(paragraphs(out), expected) << c.content.dump();
  }
}

TEST(CvDocx, OutputPathFailuresAndReplacement) {
  testkit::TempDir dir;
  fs::path folder = dir.path() / "ya-existe.docx";
  fs::create_directories(folder);
  // The target is itself a folder, so creating the file fails and the error has the DOCX wording.
  auto r = curriculum::build_cv_docx(SortedJson::object(), folder, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("No se pudo crear DOCX: ")) << r.error().display();

  fs::path blocked = dir.path() / "archivo" / "cv.docx";
  // A plain file takes the place of the parent folder. The unnamed stream closes at the end of the
  // statement, and the build then fails on the folder with the I/O wording.
  std::ofstream(dir.path() / "archivo") << "x";
  r = curriculum::build_cv_docx(SortedJson::object(), blocked, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("I/O: ")) << r.error().display();

  fs::path out = dir.path() / "cv.docx";
  std::ofstream(out) << "old";
  // The accent argument colours the name, written without its hash, and the old bytes give way to
  // a readable document.
  ASSERT_TRUE(curriculum::build_cv_docx({{"personal", {{"fullName", "Nuevo"}}}}, out, "#112233"));
  auto paras = paragraphs(out);
  ASSERT_FALSE(paras.empty());
  EXPECT_EQ(paras[0], (Para{"Nuevo", 36, true, false, "112233"}));
  // Nothing but the file is left in the folder.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
  // The three are the folder ya-existe.docx, the file archivo and cv.docx; a temporary file left
  // by any of the builds would make a fourth.
  EXPECT_EQ(n, 3u);
}

TEST(CvDocx, LibreOfficeOpensTheDocument) {
  testkit::TempHome home;
  testkit::TempDir dir;
  fs::path out = dir.path() / "cv.docx";
  ASSERT_TRUE(curriculum::build_cv_docx(sample(), out, ""));
  core::ExternalRun run;
  run.program = "/usr/bin/soffice";
  // A profile of its own keeps this run apart from any LibreOffice already open, which would
  // otherwise hold the lock on the shared profile. The result takes the input's stem, hence cv.txt
  // below.
  run.args = {"-env:UserInstallation=" + core::file_uri((dir.path() / "profile").native()), "--headless",
              "--convert-to", "txt:Text (encoded):UTF8", "--outdir", dir.path().native(), out.native()};
  run.capture = true;
  run.name = "LibreOffice";
  run.time_limit = std::chrono::minutes(3);
  auto result = core::run_external(run, {});
  ASSERT_TRUE(result) << result.error().text();
  auto text = core::read_whole_file(dir.path() / "cv.txt");
  // A successful run is not enough: the text file must exist, and the program's own output is
  // printed if it doesn't.
  ASSERT_TRUE(text) << result->stdout_text << result->stderr_text;
  // The two halves of the multi-line description are looked up separately, because the break
  // between them becomes a line end in the text.
  for (const char* line : {"Lucía Fernández", "• Jefa de datos — Acme \"Datos\"", "2019 – Actualidad", "Lideré equipo",
                           "Reduje costes un 30 %", "Diez años con datos <grandes> & pequeños.", "•  (B2)"})
    EXPECT_NE(text->find(line), std::string::npos) << line << "\n" << *text;
}

}  // namespace
