// Edits that change exactly the page and the run they name, on hand-made and
// damaged files, read back from the saved copy with pdftotext.
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <tuple>

#include "app/shutdown.h"
#include "pdf/editor/editor_fixture.h"
#include "pdf/editor/render.h"

using namespace lumanto;
using testeditor::EditorTest;
namespace fs = std::filesystem;

namespace {

// The text pdftotext reads from one page (from 1).
std::string page_text(const fs::path& pdf, int page) {
  // The same number for -f and -l limits the output to one page, and "-" sends it to the pipe.
  // Warnings about damaged files are thrown away, so they can't be taken for page text.
  std::string cmd = "pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf.string() +
                    "' - 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "<pdftotext did not start>";
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  // A failure comes back as text in angle brackets, so that the check which misses its word prints
  // the cause.
  return status == 0 ? out : "<pdftotext failed: " + out + ">";
}

// qpdf --check's exit code and what it wrote.
std::pair<int, std::string> qpdf_check(const fs::path& pdf) {
  // Standard error is joined to the output, so that the warnings appear in the message of a failed
  // check.
  std::string cmd = "qpdf --check '" + pdf.string() + "' 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, "<qpdf did not start>"};
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  // pclose gives a wait status, not an exit code. A process ended by a signal has no exit code and
  // is answered as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The text of a stream object holding this content, for build_pdf.
std::string stream_object(const std::string& content) {
  // The length counts the content alone and not the line breaks around it: "q Q" gives /Length 3.
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// The object id chooses the run to change. allow_helvetica is left out on purpose; a call without
// it may fall back on Helvetica, as the "Adiós" edit below does. Tests of the question add the key
// themselves.
Json direct_edit(const std::string& object_id, const std::string& text, int page = 0) {
  return {{"object_id", object_id}, {"page_index", page}, {"mode", "direct"}, {"new_text", text}, {"x", 72},
          {"y", 690}, {"width", 200}, {"height", 20}, {"font_size", 12}, {"color_rgb", {0, 0, 0}},
          {"cover_previous", false}};
}

Json added_text(const std::string& text, int page = 0) {
  return {{"page_index", page}, {"text", text}, {"x", 72}, {"y", 100}, {"font_size", 14}, {"color_rgb", {0, 0, 0}}};
}

// Gives the first object with exactly this text. Without one it answers a text starting with "<",
// which names no object, so an edit that uses it fails and the listing is there to read.
std::string id_of(const Json& objects, const std::string& text) {
  for (const auto& o : objects)
    if (o["text"] == text) return o["id"];
  return "<no object " + text + " in " + objects.dump() + ">";
}

}  // namespace

class EditorWholePagesTest : public EditorTest {
 protected:
  // The arguments are taken by value, so adding the session id does not change the caller's
  // object.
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
    // The second page now refers to the same stream object as the first, and its own "otra" is
    // drawn nowhere. An edit written straight into that stream would show on both pages.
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
    // Giving the array an object number of its own lets both pages refer to one and the same array
    // in the saved file, so a stream added to it in place would appear on both.
    QPDFObjectHandle array = doc.doc->makeIndirectObject(doc.page(0).getKey("/Contents"));
    doc.page(0).replaceKey("/Contents", array);
    doc.page(1).replaceKey("/Contents", array);
    return save(doc, "two-streams.pdf");
  }

  // Three lines in a font whose codes A to D draw "Hola": "Hola", "Ho", "la".
  fs::path helvetica_lines_pdf() {
    // The differences start at code 65, so A draws H, B draws o, C draws l and D draws a. Counting
    // operators from 0, the three Tj are at 3, 5 and 7, which are the numbers their ids end in.
    testpdf::TestDoc doc;
    auto font = doc.font(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique "
        "/Encoding << /Type /Encoding /Differences [65 /H /o /l /a] >> >>");
    doc.add_page({"BT /F2 14 Tf 72 650 Td (ABCD) Tj 0 -30 Td (AB) Tj 0 -30 Td (CD) Tj ET"}, {{"F2", font}});
    return save(doc, "lines.pdf");
  }
};

// Each case opens its file, runs its edits, saves, and then compares the saved pages with the
// words they must and must not show. Nothing is read from the working copy, so a mistake in the
// save would be caught too.
TEST_F(EditorWholePagesTest, EachEditChangesOnlyThePageAndRunItNamesInTheSavedCopy) {
  struct Case {
    std::string name;
    std::function<fs::path()> file;
    // Runs the edits; answers what went wrong, or nothing.
    std::function<std::string(const std::string& id)> edits;
    // Both lists need an entry for each page, even an empty one: the loop below takes its page
    // count from `has` and uses the same index in `lacks`.
    std::vector<std::vector<std::string>> has, lacks;  // per page
  };
  const std::string changed = "Validación: El contenido de la página cambió. Vuelve a seleccionar el texto.";
  const std::vector<Case> cases = {
      {"a stream two pages draw",
       [&] { return shared_stream_pdf(); },
       [&](const std::string& id) -> std::string {
         // Only the first page is edited. The second draws the same stream and must go on showing
         // "Membrete".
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
         // Page 0, the second stream of the array, and the fourth operator in it.
         if (bbb != "direct:0:1:3") return "BBB listed as " + bbb;
         // The overlay comes after the listing on purpose: the id taken before it must still reach
         // BBB.
         if (auto r = call("editor_add_text", id, {{"text", added_text("Nota")}}); !r.ok) return r.error();
         if (auto r = call("editor_apply_text_edit", id, {{"edit", direct_edit(bbb, "CCC")}}); !r.ok) return r.error();
         // An id that names no run any more is refused, never another run.
         auto stale = call("editor_apply_text_edit", id, {{"edit", direct_edit("direct:0:2:3", "ZZZ")}});
         // The page's own streams are 0 and 1, so stream 2 names none of its runs. The edit must
         // fail with this very message; any other error would mean that it was stopped for a
         // different reason.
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
         // The edits below rely on these exact places, so a different numbering ends the case here
         // with the listing as its message.
         if (hola != "direct:0:0:3" || la != "direct:0:0:7") return "listed as " + listed.dump();
         // The font has no "A": the line is set in Helvetica, two operations more.
         if (auto r = call("editor_apply_text_edit", id, {{"edit", direct_edit(hola, "Adiós")}}); !r.ok) return r.error();
         // The last line's id, listed before, now numbers the middle line.
         auto stale = call("editor_apply_text_edit", id, {{"edit", direct_edit(la, "Fin")}});
         // The middle line was at 5 and moves to 7 with the two extra operators, the place the
         // last line had before. The old id therefore finds a run, but with a different text, and
         // must be refused instead of turning "Ho" into "Fin".
         if (stale.ok || stale.error() != changed) return "stale id: " + (stale.ok ? "applied" : stale.error());
         // A new listing gives the last line its present id. If it were the same as before, the
         // refusal above would not have tested a shifted id.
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
         // Page index 4 is the fifth page; the other four must not show the note.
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
    // Kept to show at the end of the case that neither the edits nor the save touched the opened
    // file.
    const std::string original = testpdf::read_file(in);
    std::string id = open(in);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(c.edits(id), "");
    // c refers to an element of the vector, so the difference of the addresses is its index, and
    // each case saves under its own name.
    fs::path out = dir.path() / ("saved-" + std::to_string(&c - cases.data()) + ".pdf");
    auto saved = call("editor_save", id, {{"outputPath", out.string()}});
    ASSERT_TRUE(saved.ok) << saved.error();
    // A sound file, whatever the opened one was: qpdf finds nothing to warn about.
    auto [check, said] = qpdf_check(out);
    // qpdf exits with 0 only when it has neither errors nor warnings, so repairs left to the
    // reader would fail here.
    EXPECT_EQ(check, 0) << said;
    for (std::size_t p = 0; p < c.has.size(); ++p) {
      // pdftotext counts pages from 1, the lists from 0.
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
  // The page count comes from the answer and not from a fixed number. The last page is then pages
  // - 1 for the editor and `pages` for pdftotext; in a file of one page both edits meet on the
  // same page.
  const int pages = r.value["page_count"];
  ASSERT_GE(pages, 1);
  Json shape = {{"page_index", 0}, {"x", 10}, {"y", 10}, {"width", 20}, {"height", 20}, {"fill_rgb", {0, 0, 1}}};
  EXPECT_TRUE(call("editor_add_shape", id, {{"shape", shape}}).ok);
  auto added = call("editor_add_text", id, {{"text", added_text("Nota", pages - 1)}});
  EXPECT_TRUE(added.ok) << added.error();
  // Listed after the shape and the text have been added, so the direct edit works on a page that
  // already has overlays.
  Json listed = objects(id, 0);
  ASSERT_FALSE(listed.empty());
  // direct_edit sends the mode "direct", which needs an object listed that way; otherwise the edit
  // would fail for another reason.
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
  // Objects are numbered by their place in this list, from 1: 4 and 10 are the contents of the two
  // pages, 6 is the second page, 7 the form field, 8 the named destinations and 9 the outline
  // entry. Putting an object in between would shift the references after it.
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
  // The edit goes to the page without an object number, so the save has to carry both a changed
  // page and the whole catalogue.
  ASSERT_TRUE(call("editor_apply_text_edit", id, {{"edit", direct_edit(id_of(objects(id, 0), "Carta"), "Editado")}}).ok);
  fs::path out = dir.path() / "catalogo-editado.pdf";
  ASSERT_TRUE(call("editor_save", id, {{"outputPath", out.string()}}).ok);
  EXPECT_NE(page_text(out, 1).find("Editado"), std::string::npos) << page_text(out, 1);

  auto saved = testpdf::open_pdf(out);
  QPDFObjectHandle root = saved->getRoot();
  EXPECT_EQ(root.getKey("/Lang").getUTF8Value(), "es-ES");
  EXPECT_EQ(root.getKey("/Outlines").getKey("/First").getKey("/Title").getUTF8Value(), "Anexo");
  EXPECT_EQ(root.getKey("/AcroForm").getKey("/Fields").getArrayItem(0).getKey("/V").getUTF8Value(), "Ana");
  // The array alternates page indexes and label dictionaries, so item 1 is the dictionary that
  // belongs to page index 0.
  EXPECT_EQ(root.getKey("/PageLabels").getKey("/Nums").getArrayItem(1).getKey("/S").getName(), "/r");
  EXPECT_TRUE(root.getKey("/Names").getKey("/Dests").getKey("/Names").isArray());
  EXPECT_TRUE(root.getKey("/ViewerPreferences").getKey("/DisplayDocTitle").getBoolValue());
  // The outline still leads to the second page of the saved tree.
  auto pages = saved->getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  // The object numbers are compared, because a page that was copied instead of kept would look the
  // same but leave the outline leading to a page outside the tree.
  EXPECT_EQ(root.getKey("/Outlines").getKey("/First").getKey("/Dest").getArrayItem(0).getObjGen(), pages[1].getObjGen());
}

TEST_F(EditorWholePagesTest, AFirstPageBoxWithAStrayElementKeepsItsSizeAndAShapeBeyondAFloatIsRefused) {
  testpdf::TestDoc doc;
  doc.add_page({"BT /F1 12 Tf 72 700 Td (x) Tj ET"}, {{"F1", doc.font(testpdf::kPlainFont)}});
  // The box has five elements, one of them a name. Skipping the name leaves 0 0 612 792.
  doc.page(0).replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 /X 612 792]"));
  // A different size higher up the tree: if the page's own box were given up as unreadable, the
  // answer would be 300 by 300.
  doc.doc->getRoot().getKey("/Pages").replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 300]"));
  auto r = run("editor_open", {{"path", save(doc, "five.pdf").string()}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["page_width_pt"], 612);
  EXPECT_EQ(r.value["page_height_pt"], 792);
  const std::string id = r.value["session_id"];
  fs::path work = working_copy(id);
  const std::string before = testpdf::read_file(work);
  // 1e39 fits in a double but is beyond the largest float, about 3.4e38. Both signs are tried, as
  // each would become an infinity of its own if it were simply converted.
  for (Json width : {Json(1e39), Json(-1e39)}) {
    Json shape = {{"page_index", 0}, {"x", 10}, {"y", 10}, {"width", width}, {"height", 20}, {"fill_rgb", {0, 0, 1}}};
    auto refused = call("editor_add_shape", id, {{"shape", shape}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error().find("expected f32"), std::string::npos) << refused.error();
  }
  // The same limit holds inside the colour list, where only the middle value is too large.
  Json colour = {{"page_index", 0}, {"x", 1}, {"y", 1}, {"width", 2}, {"height", 2}, {"fill_rgb", {0, 1e40, 0}}};
  EXPECT_FALSE(call("editor_add_shape", id, {{"shape", colour}}).ok);
  // The refused shapes must leave the copy as it was, byte for byte.
  EXPECT_EQ(testpdf::read_file(work), before);
}

TEST_F(EditorWholePagesTest, ClosingTheProgramAsksWhileEditsAreInNoSavedFile) {
  fs::path in = dir.path() / "carta.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(1));
  std::string id = open(in);
  // Collected afresh at each call, so one lambda follows the list through editing, saving and
  // closing.
  auto listed = [&] {
    std::vector<std::string> out;
    for (const auto& j : app::collect_active_jobs(app.state.shutdown)) out.push_back(j.title + " — " + j.phase_label);
    return out;
  };
  EXPECT_TRUE(listed().empty());
  ASSERT_TRUE(call("editor_add_text", id, {{"text", added_text("Nota")}}).ok);
  EXPECT_EQ(listed(), std::vector<std::string>{"Editar PDF: carta.pdf — Hay cambios sin guardar"});
  // Saving under another name is enough to clear the warning; the opened file need not be the
  // target.
  ASSERT_TRUE(call("editor_save", id, {{"outputPath", (dir.path() / "saved.pdf").string()}}).ok);
  EXPECT_TRUE(listed().empty());
  // An edit made after a save counts as unsaved again.
  ASSERT_TRUE(call("editor_add_text", id, {{"text", added_text("Otra")}}).ok);
  EXPECT_EQ(listed().size(), 1u);
  // Closing agreed: the session goes with its folder, and nothing is listed.
  std::size_t closed = 0;
  // For a session with unsaved edits, cancelling means closing it and giving the edits up. Just
  // one session has any, hence the count of 1.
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
  // The edits are really gone: the session's folder is removed, so there is nothing left to ask
  // about.
  EXPECT_FALSE(fs::exists(session_folder(first)));
  EXPECT_FALSE(app::evaluate_shutdown(app.state.shutdown).confirmation_required);

  // A new session after the cancelled one. If giving up the first edits had silenced the question
  // for the rest of the program's run, the new edits would be lost without asking.
  std::string later = open(in);
  ASSERT_TRUE(call("editor_add_text", later, {{"text", added_text("Otra")}}).ok);
  auto decision = app::evaluate_shutdown(app.state.shutdown);
  EXPECT_TRUE(decision.confirmation_required);
  // One job and not two: the session given up before must not come back in the list.
  ASSERT_EQ(decision.active_jobs.size(), 1u);
  EXPECT_EQ(decision.active_jobs[0].title, "Editar PDF: carta.pdf");
}

TEST_F(EditorWholePagesTest, PageResourcesThatAreNoDictionaryAreRefusedInSpanish) {
  struct Case {
    const char* resources;
    const char* expected;
  };
  // Object 5 is the number 42. The first case uses it in place of the whole resources, the second
  // in place of the fonts inside them, and both must give the same message with the number of the
  // object at fault.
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
    // Opening succeeds, as the resources are not needed for it; the refusal comes with the first
    // command that has to add a font to them.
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
  // The stream claims to be deflated, but its bytes are plain words, so the file opens and counts
  // its pages while the content of the second one can't be read.
  broken.page(1).getKey("/Contents").replaceStreamData("not deflate data", QPDFObjectHandle::newName("/FlateDecode"),
                                                       QPDFObjectHandle::newNull());
  // Written over the copy directly, so the session knows nothing of the change and the save has to
  // notice it by reading the pages.
  broken.save(working_copy(id));
  fs::path out = dir.path() / "salida.pdf";
  auto saved = call("editor_save", id, {{"outputPath", out.string()}});
  // The message counts pages from 1, so the broken page at index 1 is "página 2".
  EXPECT_EQ(saved.error(),
            "No se guardó: el contenido de la página 2 de la copia editada no se puede leer. El PDF original no se ha "
            "modificado.");
  // The check comes before anything is written to the target, so no half-made file is left behind.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(EditorWholePagesTest, AnEditTheRunsFontLacksIsRefusedUntilHelveticaIsAllowed) {
  testpdf::TestDoc doc;
  // Only codes 65 to 68 are changed. The "d" and the space of "Hola Ada" keep their usual codes,
  // but 65 now draws H, which leaves "A" without a code.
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
  // "A" is the one character named, although the new text also has a "d" and a space, which the
  // font can draw.
  EXPECT_EQ(refused.error(),
            "Validación: La fuente de este texto no tiene estos caracteres: A. Si lo aplicas, la línea se escribirá en "
            "Helvetica y cambiará de aspecto.");
  // The question is asked before anything is changed, so saying no costs nothing.
  EXPECT_EQ(testpdf::read_file(work), before);
  // Letters the font has go through in it, without a word.
  e["new_text"] = "Hola";
  // "Hola" is written with the codes A to D. The run stays at operator 3, so the same id serves
  // for the edit that follows.
  ASSERT_TRUE(call("editor_apply_text_edit", id, {{"edit", e}}).ok);
  e["new_text"] = "Hola Ada";
  e["allow_helvetica"] = true;
  ASSERT_TRUE(call("editor_apply_text_edit", id, {{"edit", e}}).ok);
  fs::path out = dir.path() / "out.pdf";
  ASSERT_TRUE(call("editor_save", id, {{"outputPath", out.string()}}).ok);
  EXPECT_NE(page_text(out, 1).find("Hola Ada"), std::string::npos) << page_text(out, 1);
}

namespace {

// One catalogue, one pages node over `kids`, one page dictionary (object 3)
// with font F1 (object 4) and its content (object 5), and any further objects.
std::string page_pdf(const std::string& kids, const std::string& page_keys, const std::string& font,
                     const std::string& content, const std::vector<std::string>& more = {}) {
  // The order fixes the object numbers that the dictionaries use. Objects in `more` are numbered
  // from 6, which is how the Type 3 case refers to its glyph. `kids` must bring its own /Count,
  // and `page_keys` the slash of its first key.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages " + kids + " >>",
      "<< /Type /Page /Parent 2 0 R " + page_keys + " /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      font,
      stream_object(content),
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return testpdf::build_pdf(objects);
}

// The pages qpdf counts in a file.
std::string qpdf_pages(const fs::path& pdf) {
  // Error output is joined in, so a file that qpdf can't read gives its message instead of a
  // number. The trailing line break is trimmed so that the answer can be compared with a plain
  // "2".
  std::FILE* p = ::popen(("qpdf --show-npages '" + pdf.string() + "' 2>&1").c_str(), "r");
  if (!p) return "<qpdf did not start>";
  std::string out;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// With no /Encoding the font's built-in encoding applies, which is not Latin-1.
const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

}  // namespace

TEST_F(EditorWholePagesTest, HandMadeFilesReadWriteAndShowTheirPagesAsViewersDo) {
  // Without its leading slash, which each use adds.
  const std::string letter = "MediaBox [0 0 612 792]";
  auto needs_helvetica = [](const std::string& chars) {
    return "Validación: La fuente de este texto no tiene estos caracteres: " + chars +
           ". Si lo aplicas, la línea se escribirá en Helvetica y cambiará de aspecto.";
  };
  // Applies the edit first without and then with the go-ahead for Helvetica:
  // the refusal must name exactly `lacking`.
  auto asked_then_applied = [&](const std::string& id, const std::string& object, const std::string& text,
                                const std::string& lacking) -> std::string {
    // The first call has permission withheld. When `lacking` is empty this call must already
    // succeed and is the whole edit; otherwise it must be refused with the right characters, and a
    // second call with permission makes the change.
    Json e = direct_edit(object, text);
    e["allow_helvetica"] = false;
    auto asked = call("editor_apply_text_edit", id, {{"edit", e}});
    // True when the outcome is the wrong way round: refused although no character is lacking, or
    // applied although some are.
    if (lacking.empty() != asked.ok) return text + ": " + (asked.ok ? "applied in its own font" : asked.error());
    if (!lacking.empty()) {
      if (asked.error() != needs_helvetica(lacking)) return text + ": " + asked.error();
      e["allow_helvetica"] = true;
      if (auto r = call("editor_apply_text_edit", id, {{"edit", e}}); !r.ok) return text + ": " + r.error();
    }
    return "";
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::function<std::string(const std::string& id)> edits;
    std::vector<std::vector<std::string>> has, lacks;  // per page of the saved file
    // Cases that check only text keep this default, whose empty answer means nothing went wrong.
    std::function<std::string(const fs::path& saved)> renders = [](const fs::path&) { return std::string(); };
  };
  const std::vector<Case> cases = {
      {"a page the tree lists twice",
       page_pdf("/Kids [3 0 R 3 0 R] /Count 2", "/" + letter, kHelvetica, "BT /F1 12 Tf 72 700 Td (Doble) Tj ET"),
       [&](const std::string& id) -> std::string {
         // Saved once before any edit, because a repeated page could already be lost in opening or
         // saving. The note then goes to the second listing, and the first must not show it
         // although both begin as one page object.
         fs::path untouched = dir.path() / "twice-untouched.pdf";
         if (auto r = call("editor_save", id, {{"outputPath", untouched.string()}}); !r.ok) return r.error();
         if (qpdf_pages(untouched) != "2") return "saved without an edit: " + qpdf_pages(untouched) + " pages";
         auto r = call("editor_add_text", id, {{"text", added_text("Nota", 1)}});
         return r.ok ? "" : r.error();
       },
       {{"Doble"}, {"Doble", "Nota"}},
       {{"Nota"}, {}}},
      {"Helvetica without an encoding",
       page_pdf("/Kids [3 0 R] /Count 1", "/" + letter, kHelvetica,
                "BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -20 Td (Ano) Tj 0 -20 Td (Euro) Tj 0 -20 Td (Ol\\351) Tj ET"),
       [&](const std::string& id) -> std::string {
         // Byte E9 of the font's own encoding is "Ø", as every viewer shows it.
         if (auto o = id_of(objects(id, 0), "Ol\xC3\x98"); o.starts_with("<")) return o;
         // In this encoding byte E9 draws Ø and F1 draws æ. Writing é and ñ as their Latin-1 bytes
         // would therefore show "HØllo" and "Aæo", which the case lists among the texts that must
         // not appear. The ids are looked up anew for each edit, as the edit before may have moved
         // the operators.
         for (auto [from, to, lacking] : {std::tuple{"Hello", "H\xC3\xA9llo", "\xC3\xA9"}, {"Ano", "A\xC3\xB1o", "\xC3\xB1"},
                                          {"Euro", "\xE2\x82\xAC", "\xE2\x82\xAC"}})
           if (auto e = asked_then_applied(id, id_of(objects(id, 0), from), to, lacking); !e.empty()) return e;
         return "";
       },
       {{"H\xC3\xA9llo", "A\xC3\xB1o", "\xE2\x82\xAC", "Ol\xC3\x98"}},
       {{"H\xC3\x98llo", "A\xC3\xA6o", "Hello", "Ano", "Euro"}}},
      {"a Type 3 font without a glyph",
       page_pdf("/Kids [3 0 R] /Count 1", "/" + letter,
                "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
                "/CharProcs << /a 6 0 R /b 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b /c] >> "
                "/FirstChar 97 /LastChar 99 /Widths [600 600 600] /Resources << >> >>",
                "BT /F1 12 Tf 72 700 Td (ab) Tj ET", {stream_object("600 0 0 0 500 500 d1 0 0 500 500 re f")}),
       [&](const std::string& id) -> std::string {
         // Its own letters are written in it, without a question.
         if (auto e = asked_then_applied(id, id_of(objects(id, 0), "ab"), "ba", ""); !e.empty()) return e;
         // "c" has a code and a width in the font but no drawing among its glyphs, so it counts as
         // lacking, while "a" and "b" do not.
         return asked_then_applied(id, id_of(objects(id, 0), "ba"), "abc", "c");
       },
       {{"abc"}},
       {{"ba"}}},
      {"a rotation that is no quarter turn",
       page_pdf("/Kids [3 0 R] /Count 1", "/" + letter + " /Rotate 45", kHelvetica, "q Q"),
       [&](const std::string& id) -> std::string {
         // A rotation of 45 is no multiple of 90 and must be treated as none: the preview stays
         // upright, with pixels equal to points at scale 1.
         auto shown = call("editor_render_page", id, {{"pageIndex", 0}, {"scale", 1}});
         if (!shown.ok) return shown.error();
         if (shown.value["width_px"] != 612 || shown.value["height_px"] != 792 ||
             shown.value["page_width_pt"] != 612 || shown.value["page_height_pt"] != 792)
           return "shown as " + shown.value["width_px"].dump() + " x " + shown.value["height_px"].dump() + " px, " +
                  shown.value["page_width_pt"].dump() + " x " + shown.value["page_height_pt"].dump() + " pt";
         auto r = call("editor_add_text", id, {{"text", added_text("Nota")}});
         return r.ok ? "" : r.error();
       },
       {{"Nota"}},
       {{}},
       [](const fs::path& saved) -> std::string {
         // The text is where it was put (72, 100) on the page as shown, and nowhere else.
         std::size_t near = testeditor::dark_pixels(saved, 67, 792 - 100 - 16, 80, 24);
         std::size_t all = testeditor::dark_pixels(saved, 0, 0, 612, 792);
         // The page's own content draws nothing, so each dark pixel belongs to the note. Equal
         // counts mean that none fell outside the window, and the minimum of 20 means that
         // something was drawn at all.
         if (near < 20 || near != all) return std::to_string(near) + " dark pixels near (72, 100) of " + std::to_string(all);
         return "";
       }},
      {"a page of 14400 points",
       page_pdf("/Kids [3 0 R] /Count 1", "/MediaBox [0 0 14400 14400]", kHelvetica,
                "BT /F1 900 Tf 1000 7000 Td (Grande) Tj ET"),
       [&](const std::string& id) -> std::string {
         // Scale 1.35 would ask for 97 dpi, which on this page is 14400 * 97 / 72 = 19400 pixels a
         // side, about 376 million in all. The preview has to lower its resolution to fit the
         // budget.
         auto shown = call("editor_render_page", id, {{"pageIndex", 0}, {"scale", 1.35}});
         if (!shown.ok) return shown.error();
         // The upper limit keeps the picture small, and half the budget as the lower one keeps it
         // from being shrunk more than needed. The page is square, so unequal sides would mean a
         // distorted picture.
         const double w = shown.value["width_px"], h = shown.value["height_px"];
         // A few megapixels, the page's shape kept, its size in points as it is.
         if (w * h > pdf::editor::kPreviewPixelBudget || w * h < pdf::editor::kPreviewPixelBudget / 2 || w != h ||
             shown.value["page_width_pt"] != 14400)
           return "preview of " + std::to_string(w) + " x " + std::to_string(h) + " px";
         auto r = call("editor_add_text", id, {{"text", added_text("Nota")}});
         return r.ok ? "" : r.error();
       },
       {{"Grande", "Nota"}},
       {{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path in = dir.path() / ("made-" + std::to_string(&c - cases.data()) + ".pdf");
    testpdf::write_file(in, c.bytes);
    auto opened = run("editor_open", {{"path", in.string()}});
    ASSERT_TRUE(opened.ok) << opened.error();
    // Each case has one list of words per page, so its length is also the number of pages
    // expected, here on opening and below in the saved file.
    EXPECT_EQ(opened.value["page_count"], c.has.size());
    const std::string id = opened.value["session_id"];
    EXPECT_EQ(c.edits(id), "");
    fs::path out = dir.path() / ("made-saved-" + std::to_string(&c - cases.data()) + ".pdf");
    auto saved = call("editor_save", id, {{"outputPath", out.string()}});
    ASSERT_TRUE(saved.ok) << saved.error();
    // Counted by qpdf and not by the editor, so that a page lost or doubled in the save is seen
    // from outside.
    EXPECT_EQ(qpdf_pages(out), std::to_string(c.has.size()));
    for (std::size_t p = 0; p < c.has.size(); ++p) {
      std::string text = page_text(out, static_cast<int>(p + 1));
      for (const auto& want : c.has[p]) EXPECT_NE(text.find(want), std::string::npos) << "page " << p + 1 << ": " << text;
      for (const auto& gone : c.lacks[p]) EXPECT_EQ(text.find(gone), std::string::npos) << "page " << p + 1 << ": " << text;
    }
    // Run on the saved file, so it judges what a viewer would draw and not just the text that can
    // be extracted.
    EXPECT_EQ(c.renders(out), "");
    call("editor_close", id, Json::object());
  }
}
