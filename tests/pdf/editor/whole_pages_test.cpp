// Edits that change exactly the page and the run they name, on hand-made and
// damaged files, read back from the saved copy with pdftotext.
#include <sys/wait.h>

#include <cstdio>
#include <functional>

#include "app/shutdown.h"
#include "pdf/editor/editor_fixture.h"

using namespace lumanto;
using testeditor::EditorTest;
namespace fs = std::filesystem;

namespace {

// The text pdftotext reads from one page (from 1).
std::string page_text(const fs::path& pdf, int page) {
  std::string cmd = "pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf.string() +
                    "' - 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "<pdftotext did not start>";
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  return status == 0 ? out : "<pdftotext failed: " + out + ">";
}

// qpdf --check's exit code and what it wrote.
std::pair<int, std::string> qpdf_check(const fs::path& pdf) {
  std::string cmd = "qpdf --check '" + pdf.string() + "' 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, "<qpdf did not start>"};
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The text of a stream object holding this content, for build_pdf.
std::string stream_object(const std::string& content) {
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

Json direct_edit(const std::string& object_id, const std::string& text, int page = 0) {
  return {{"object_id", object_id}, {"page_index", page}, {"mode", "direct"}, {"new_text", text}, {"x", 72},
          {"y", 690}, {"width", 200}, {"height", 20}, {"font_size", 12}, {"color_rgb", {0, 0, 0}},
          {"cover_previous", false}};
}

Json added_text(const std::string& text, int page = 0) {
  return {{"page_index", page}, {"text", text}, {"x", 72}, {"y", 100}, {"font_size", 14}, {"color_rgb", {0, 0, 0}}};
}

std::string id_of(const Json& objects, const std::string& text) {
  for (const auto& o : objects)
    if (o["text"] == text) return o["id"];
  return "<no object " + text + " in " + objects.dump() + ">";
}

}  // namespace

class EditorWholePagesTest : public EditorTest {
 protected:
  testkit::CallResult call(const char* name, const std::string& id, Json args) {
    args["sessionId"] = id;
    return run(name, std::move(args));
  }

  // One page whose content is the stream that a second page draws too.
  fs::path shared_stream_pdf() {
    testpdf::TestDoc doc;
    auto font = doc.font(testpdf::kPlainFont);
    doc.add_page({"BT /F1 12 Tf 72 700 Td (Membrete) Tj ET"}, {{"F1", font}});
    doc.add_page({"BT /F1 12 Tf 72 700 Td (otra) Tj ET"}, {{"F1", font}});
    doc.page(1).replaceKey("/Contents", doc.page(0).getKey("/Contents"));
    return save(doc, "shared.pdf");
  }

  // Two pages drawing one indirect array of two streams; the first leaves a
  // moved origin behind, so that an overlay must save the state ahead.
  fs::path shared_array_pdf() {
    testpdf::TestDoc doc;
    auto font = doc.font(testpdf::kPlainFont);
    doc.add_page({"1 0 0 1 0 0 cm BT /F1 12 Tf 72 700 Td (AAA) Tj ET", "BT /F1 12 Tf 72 650 Td (BBB) Tj ET"},
                 {{"F1", font}});
    doc.add_page({"BT /F1 12 Tf 72 700 Td (x) Tj ET"}, {{"F1", font}});
    QPDFObjectHandle array = doc.doc->makeIndirectObject(doc.page(0).getKey("/Contents"));
    doc.page(0).replaceKey("/Contents", array);
    doc.page(1).replaceKey("/Contents", array);
    return save(doc, "two-streams.pdf");
  }

  // Three lines in a font whose codes A to D draw "Hola": "Hola", "Ho", "la".
  fs::path helvetica_lines_pdf() {
    testpdf::TestDoc doc;
    auto font = doc.font(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique "
        "/Encoding << /Type /Encoding /Differences [65 /H /o /l /a] >> >>");
    doc.add_page({"BT /F2 14 Tf 72 650 Td (ABCD) Tj 0 -30 Td (AB) Tj 0 -30 Td (CD) Tj ET"}, {{"F2", font}});
    return save(doc, "lines.pdf");
  }
};

TEST_F(EditorWholePagesTest, EachEditChangesOnlyThePageAndRunItNamesInTheSavedCopy) {
  struct Case {
    std::string name;
    std::function<fs::path()> file;
    // Runs the edits; answers what went wrong, or nothing.
    std::function<std::string(const std::string& id)> edits;
    std::vector<std::vector<std::string>> has, lacks;  // per page
  };
  const std::string changed = "Validación: El contenido de la página cambió. Vuelve a seleccionar el texto.";
  const std::vector<Case> cases = {
      {"a stream two pages draw",
       [&] { return shared_stream_pdf(); },
       [&](const std::string& id) -> std::string {
         auto r = call("editor_apply_text_edit", id, {{"edit", direct_edit(id_of(objects(id, 0), "Membrete"), "Editado")}});
         return r.ok ? "" : r.error();
       },
       {{"Editado"}, {"Membrete"}},
       {{"Membrete"}, {"Editado"}}},
      {"an overlay between listing and editing, on an array two pages draw",
       [&] { return shared_array_pdf(); },
       [&](const std::string& id) -> std::string {
         Json listed = objects(id, 0);
         const std::string bbb = id_of(listed, "BBB");
         if (bbb != "direct:0:1:3") return "BBB listed as " + bbb;
         if (auto r = call("editor_add_text", id, {{"text", added_text("Nota")}}); !r.ok) return r.error();
         if (auto r = call("editor_apply_text_edit", id, {{"edit", direct_edit(bbb, "CCC")}}); !r.ok) return r.error();
         // An id that names no run any more is refused, never another run.
         auto stale = call("editor_apply_text_edit", id, {{"edit", direct_edit("direct:0:2:3", "ZZZ")}});
         if (stale.ok || stale.error() != changed) return "stale id: " + (stale.ok ? "applied" : stale.error());
         return "";
       },
       {{"AAA", "CCC", "Nota"}, {"AAA", "BBB"}},
       {{"BBB", "ZZZ"}, {"CCC", "Nota"}}},
      {"a line re-set in Helvetica between listing and editing",
       [&] { return helvetica_lines_pdf(); },
       [&](const std::string& id) -> std::string {
         Json listed = objects(id, 0);
         const std::string hola = id_of(listed, "Hola"), la = id_of(listed, "la");
         if (hola != "direct:0:0:3" || la != "direct:0:0:7") return "listed as " + listed.dump();
         // The font has no "A": the line is set in Helvetica, two operations more.
         if (auto r = call("editor_apply_text_edit", id, {{"edit", direct_edit(hola, "Adiós")}}); !r.ok) return r.error();
         // The last line's id, listed before, now numbers the middle line.
         auto stale = call("editor_apply_text_edit", id, {{"edit", direct_edit(la, "Fin")}});
         if (stale.ok || stale.error() != changed) return "stale id: " + (stale.ok ? "applied" : stale.error());
         const std::string again = id_of(objects(id, 0), "la");
         if (again == la) return "listed again as " + again;
         if (auto r = call("editor_apply_text_edit", id, {{"edit", direct_edit(again, "Fin")}}); !r.ok) return r.error();
         return "";
       },
       {{"Adiós", "Ho", "Fin"}},
       {{"Hola", "la"}}},
      {"a damaged file with one page",
       [] { return testpdf::corpus_dir() / "bad7.pdf"; },
       [&](const std::string& id) -> std::string {
         auto r = call("editor_add_text", id, {{"text", added_text("Nota")}});
         return r.ok ? "" : r.error();
       },
       {{"Potato", "Nota"}},
       {{}}},
      {"a damaged file with five pages",
       [] { return testpdf::corpus_dir() / "issue-1503.pdf"; },
       [&](const std::string& id) -> std::string {
         auto r = call("editor_add_text", id, {{"text", added_text("Nota", 4)}});
         return r.ok ? "" : r.error();
       },
       {{}, {}, {}, {}, {"Nota"}},
       {{"Nota"}, {"Nota"}, {"Nota"}, {"Nota"}, {}}},
      {"an encrypted file whose dictionary lacks its key length",
       [] { return testpdf::corpus_dir() / "bad-encryption-length.pdf"; },
       [&](const std::string& id) -> std::string {
         auto r = call("editor_add_text", id, {{"text", added_text("Nota")}});
         return r.ok ? "" : r.error();
       },
       {{"Potato", "Nota"}},
       {{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path in = c.file();
    const std::string original = testpdf::read_file(in);
    std::string id = open(in);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(c.edits(id), "");
    fs::path out = dir.path() / ("saved-" + std::to_string(&c - cases.data()) + ".pdf");
    auto saved = call("editor_save", id, {{"outputPath", out.string()}});
    ASSERT_TRUE(saved.ok) << saved.error();
    // A sound file, whatever the opened one was: qpdf finds nothing to warn about.
    auto [check, said] = qpdf_check(out);
    EXPECT_EQ(check, 0) << said;
    for (std::size_t p = 0; p < c.has.size(); ++p) {
      std::string text = page_text(out, static_cast<int>(p + 1));
      for (const auto& want : c.has[p]) EXPECT_NE(text.find(want), std::string::npos) << "page " << p + 1 << ": " << text;
      for (const auto& gone : c.lacks[p]) EXPECT_EQ(text.find(gone), std::string::npos) << "page " << p + 1 << ": " << text;
    }
    EXPECT_EQ(testpdf::read_file(in), original);
    call("editor_close", id, Json::object());
  }
}

TEST_F(EditorWholePagesTest, PagesStoredInTheTreeItselfTakeEveryCommand) {
  fs::path in = testpdf::corpus_dir() / "direct-pages.pdf";
  auto r = run("editor_open", {{"path", in.string()}});
  ASSERT_TRUE(r.ok) << r.error();
  const std::string id = r.value["session_id"];
  const int pages = r.value["page_count"];
  ASSERT_GE(pages, 1);
  Json shape = {{"page_index", 0}, {"x", 10}, {"y", 10}, {"width", 20}, {"height", 20}, {"fill_rgb", {0, 0, 1}}};
  EXPECT_TRUE(call("editor_add_shape", id, {{"shape", shape}}).ok);
  auto added = call("editor_add_text", id, {{"text", added_text("Nota", pages - 1)}});
  EXPECT_TRUE(added.ok) << added.error();
  Json listed = objects(id, 0);
  ASSERT_FALSE(listed.empty());
  ASSERT_EQ(listed[0]["mode"], "direct") << listed.dump();
  auto edited = call("editor_apply_text_edit", id, {{"edit", direct_edit(listed[0]["id"], "Editado")}});
  EXPECT_TRUE(edited.ok) << edited.error();
  fs::path out = dir.path() / "direct-pages-out.pdf";
  ASSERT_TRUE(call("editor_save", id, {{"outputPath", out.string()}}).ok);
  EXPECT_NE(page_text(out, 1).find("Editado"), std::string::npos) << page_text(out, 1);
  EXPECT_NE(page_text(out, pages).find("Nota"), std::string::npos) << page_text(out, pages);
}

TEST_F(EditorWholePagesTest, AFileWhosePageIsStoredInTheTreeKeepsItsCatalogueThroughTheSave) {
  // Page 1 lives inside /Kids, so the working copy is written anew on opening.
  fs::path in = dir.path() / "catalogo.pdf";
  testpdf::write_file(
      in, testpdf::build_pdf({
              "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /AcroForm << /Fields [7 0 R] >> "
              "/PageLabels << /Nums [0 << /S /r >>] >> /Lang (es-ES) /Names << /Dests 8 0 R >> "
              "/ViewerPreferences << /DisplayDocTitle true >> >>",
              "<< /Type /Pages /Count 2 /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
              "/Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >> 6 0 R] >>",
              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
              stream_object("BT /F1 24 Tf 72 700 Td (Carta) Tj ET"),
              "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
              "/Contents 10 0 R /Annots [7 0 R] >>",
              "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /V (Ana) /Rect [72 600 272 620] /P 6 0 R >>",
              "<< /Names [(anexo) [6 0 R /Fit]] >>",
              "<< /Title (Anexo) /Parent 5 0 R /Dest [6 0 R /Fit] >>",
              stream_object("BT /F1 24 Tf 72 700 Td (Anexo) Tj ET"),
          }));
  std::string id = open(in);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(call("editor_apply_text_edit", id, {{"edit", direct_edit(id_of(objects(id, 0), "Carta"), "Editado")}}).ok);
  fs::path out = dir.path() / "catalogo-editado.pdf";
  ASSERT_TRUE(call("editor_save", id, {{"outputPath", out.string()}}).ok);
  EXPECT_NE(page_text(out, 1).find("Editado"), std::string::npos) << page_text(out, 1);

  auto saved = testpdf::open_pdf(out);
  QPDFObjectHandle root = saved->getRoot();
  EXPECT_EQ(root.getKey("/Lang").getUTF8Value(), "es-ES");
  EXPECT_EQ(root.getKey("/Outlines").getKey("/First").getKey("/Title").getUTF8Value(), "Anexo");
  EXPECT_EQ(root.getKey("/AcroForm").getKey("/Fields").getArrayItem(0).getKey("/V").getUTF8Value(), "Ana");
  EXPECT_EQ(root.getKey("/PageLabels").getKey("/Nums").getArrayItem(1).getKey("/S").getName(), "/r");
  EXPECT_TRUE(root.getKey("/Names").getKey("/Dests").getKey("/Names").isArray());
  EXPECT_TRUE(root.getKey("/ViewerPreferences").getKey("/DisplayDocTitle").getBoolValue());
  // The outline still leads to the second page of the saved tree.
  auto pages = saved->getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(root.getKey("/Outlines").getKey("/First").getKey("/Dest").getArrayItem(0).getObjGen(), pages[1].getObjGen());
}

TEST_F(EditorWholePagesTest, AFirstPageBoxWithAStrayElementKeepsItsSizeAndAShapeBeyondAFloatIsRefused) {
  testpdf::TestDoc doc;
  doc.add_page({"BT /F1 12 Tf 72 700 Td (x) Tj ET"}, {{"F1", doc.font(testpdf::kPlainFont)}});
  doc.page(0).replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 /X 612 792]"));
  doc.doc->getRoot().getKey("/Pages").replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 300]"));
  auto r = run("editor_open", {{"path", save(doc, "five.pdf").string()}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["page_width_pt"], 612);
  EXPECT_EQ(r.value["page_height_pt"], 792);
  const std::string id = r.value["session_id"];
  fs::path work = working_copy(id);
  const std::string before = testpdf::read_file(work);
  for (Json width : {Json(1e39), Json(-1e39)}) {
    Json shape = {{"page_index", 0}, {"x", 10}, {"y", 10}, {"width", width}, {"height", 20}, {"fill_rgb", {0, 0, 1}}};
    auto refused = call("editor_add_shape", id, {{"shape", shape}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error().find("expected f32"), std::string::npos) << refused.error();
  }
  Json colour = {{"page_index", 0}, {"x", 1}, {"y", 1}, {"width", 2}, {"height", 2}, {"fill_rgb", {0, 1e40, 0}}};
  EXPECT_FALSE(call("editor_add_shape", id, {{"shape", colour}}).ok);
  EXPECT_EQ(testpdf::read_file(work), before);
}

TEST_F(EditorWholePagesTest, ClosingTheProgramAsksWhileEditsAreInNoSavedFile) {
  fs::path in = dir.path() / "carta.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  std::string id = open(in);
  auto listed = [&] {
    std::vector<std::string> out;
    for (const auto& j : app::collect_active_jobs(app.state.shutdown)) out.push_back(j.title + " — " + j.phase_label);
    return out;
  };
  EXPECT_TRUE(listed().empty());
  ASSERT_TRUE(call("editor_add_text", id, {{"text", added_text("Nota")}}).ok);
  EXPECT_EQ(listed(), std::vector<std::string>{"Editar PDF: carta.pdf — Hay cambios sin guardar"});
  ASSERT_TRUE(call("editor_save", id, {{"outputPath", (dir.path() / "saved.pdf").string()}}).ok);
  EXPECT_TRUE(listed().empty());
  ASSERT_TRUE(call("editor_add_text", id, {{"text", added_text("Otra")}}).ok);
  EXPECT_EQ(listed().size(), 1u);
  // Closing agreed: the session goes with its folder, and nothing is listed.
  std::size_t closed = 0;
  for (auto& source : app.state.shutdown.sources(app::ShutdownJobGroup::Tools)) closed += source.cancel_all(app.host);
  EXPECT_EQ(closed, 1u);
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(fs::exists(session_folder(id)));
}

TEST_F(EditorWholePagesTest, EditsGivenUpForAnInstallThatFailedAreAskedAboutAgainLater) {
  fs::path in = dir.path() / "carta.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  std::string first = open(in);
  ASSERT_TRUE(call("editor_add_text", first, {{"text", added_text("Nota")}}).ok);
  // What "Cancelar trabajos e instalar" runs; the install then fails and the program goes on.
  EXPECT_EQ(app::cancel_and_wait_for_jobs(app.host, app.state.shutdown, {std::chrono::milliseconds(2000), std::chrono::milliseconds(10)}), 0u);
  EXPECT_FALSE(fs::exists(session_folder(first)));
  EXPECT_FALSE(app::evaluate_shutdown(app.state.shutdown).confirmation_required);

  std::string later = open(in);
  ASSERT_TRUE(call("editor_add_text", later, {{"text", added_text("Otra")}}).ok);
  auto decision = app::evaluate_shutdown(app.state.shutdown);
  EXPECT_TRUE(decision.confirmation_required);
  ASSERT_EQ(decision.active_jobs.size(), 1u);
  EXPECT_EQ(decision.active_jobs[0].title, "Editar PDF: carta.pdf");
}

TEST_F(EditorWholePagesTest, PageResourcesThatAreNoDictionaryAreRefusedInSpanish) {
  struct Case {
    const char* resources;
    const char* expected;
  };
  const Case cases[] = {
      {"5 0 R", "recursos de página ilegibles: el objeto 5 0 no es un diccionario"},
      {"<< /Font 5 0 R >>", "recursos de página ilegibles: el objeto 5 0 no es un diccionario"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resources);
    fs::path in = dir.path() / "recursos.pdf";
    testpdf::write_file(in, testpdf::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                                std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                                            "/Resources ") + c.resources + " /Contents 4 0 R >>",
                                                stream_object("BT /F1 12 Tf 72 700 Td (x) Tj ET"), "42"}));
    std::string id = open(in);
    ASSERT_FALSE(id.empty());
    auto added = call("editor_add_text", id, {{"text", added_text("Nota")}});
    EXPECT_EQ(added.error(), c.expected);
    call("editor_close", id, Json::object());
  }
}

TEST_F(EditorWholePagesTest, ASaveOfACopyWhosePageNoLongerDecodesFailsAndWritesNothing) {
  fs::path in = dir.path() / "carta.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(2));
  std::string id = open(in);
  // The copy damaged behind the editor's back: page 2's content no longer inflates.
  testpdf::TestDoc broken;
  broken.add_page({"BT /F1 12 Tf 72 700 Td (uno) Tj ET"}, {{"F1", broken.font(testpdf::kPlainFont)}});
  broken.add_page({"x"});
  broken.page(1).getKey("/Contents").replaceStreamData("not deflate data", QPDFObjectHandle::newName("/FlateDecode"),
                                                       QPDFObjectHandle::newNull());
  broken.save(working_copy(id));
  fs::path out = dir.path() / "salida.pdf";
  auto saved = call("editor_save", id, {{"outputPath", out.string()}});
  EXPECT_EQ(saved.error(),
            "No se guardó: el contenido de la página 2 de la copia editada no se puede leer. El PDF original no se ha "
            "modificado.");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(EditorWholePagesTest, AnEditTheRunsFontLacksIsRefusedUntilHelveticaIsAllowed) {
  testpdf::TestDoc doc;
  auto font = doc.font(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique "
      "/Encoding << /Type /Encoding /Differences [65 /H /o /l /a] >> >>");
  doc.add_page({"BT /F2 14 Tf 72 650 Td (ABCD) Tj ET"}, {{"F2", font}});
  std::string id = open(save(doc, "differences.pdf"));
  fs::path work = working_copy(id);
  const std::string before = testpdf::read_file(work);
  // The codes of A to D draw other letters: "A" has none.
  Json e = direct_edit("direct:0:0:3", "Hola Ada");
  e["allow_helvetica"] = false;
  auto refused = call("editor_apply_text_edit", id, {{"edit", e}});
  EXPECT_EQ(refused.error(),
            "Validación: La fuente de este texto no tiene estos caracteres: A. Si lo aplicas, la línea se escribirá en "
            "Helvetica y cambiará de aspecto.");
  EXPECT_EQ(testpdf::read_file(work), before);
  // Letters the font has go through in it, without a word.
  e["new_text"] = "Hola";
  ASSERT_TRUE(call("editor_apply_text_edit", id, {{"edit", e}}).ok);
  e["new_text"] = "Hola Ada";
  e["allow_helvetica"] = true;
  ASSERT_TRUE(call("editor_apply_text_edit", id, {{"edit", e}}).ok);
  fs::path out = dir.path() / "out.pdf";
  ASSERT_TRUE(call("editor_save", id, {{"outputPath", out.string()}}).ok);
  EXPECT_NE(page_text(out, 1).find("Hola Ada"), std::string::npos) << page_text(out, 1);
}
