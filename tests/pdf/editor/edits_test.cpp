// Direct and visual text edits, added text and shapes.
#include "pdf/editor/editor.h"
#include "pdf/editor/rewrite.h"
#include "pdf/editor/sessions.h"
#include "pdf/editor/editor_fixture.h"
#include "pdf/pdf.h"
#include "pdf/text/text.h"

using namespace lumanto;
using testeditor::EditorTest;
namespace fs = std::filesystem;

namespace {

// A complete edit record with workable defaults, which tests change field by field. object_id is
// Json so that it can be null as well as a string. The optional "align" is left out.
Json edit(const std::string& mode, Json object_id, const std::string& text, int page = 0) {
  return {{"object_id", object_id}, {"page_index", page}, {"mode", mode}, {"new_text", text}, {"x", 72},
          {"y", 690}, {"width", 200}, {"height", 20}, {"font_size", 12}, {"color_rgb", {0, 0, 0}},
          {"cover_previous", false}};
}

// The decoded content of one page of a saved file.
std::string content_of(const fs::path& pdf, int page) {
  // The page is counted from 0, and at() throws when it does not exist.
  auto q = testpdf::load(pdf);
  return testpdf::page_content(QPDFPageDocumentHelper(*q).getAllPages().at(page).getObjectHandle());
}

}  // namespace

class EditorEditsTest : public EditorTest {
 protected:
  // A document of the fonts a direct edit meets.
  fs::path fonts_pdf() {
    testpdf::TestDoc doc;
    auto plain = doc.font(testpdf::kPlainFont);
    // Codes 65 to 68 mean H, o, l, a in this font, so the bytes ABCD on the page read as "Hola".
    // It can write no other letters.
    auto differences = doc.font(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique "
        "/Encoding << /Type /Encoding /Differences [65 /H /o /l /a] >> >>");
    // Identity-H reads two bytes per glyph, and with no ToUnicode map nothing links those codes to
    // characters, in either direction.
    auto type0 = doc.font(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Some-Bold /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
        "/Subtype /CIDFontType2 /BaseFont /Some-Bold /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
        "/Supplement 0 >> /DW 1000 >>] >>");
    doc.add_page({"BT /F1 12 Tf 72 700 Td (Hola mundo) Tj ET",
                  "BT /F2 14 Tf 72 650 Td [(AB) -120 (CD)] TJ ET q BT /F3 10 Tf 72 600 Td <00410042> Tj ET Q"},
                 {{"F1", plain}, {"F2", differences}, {"F3", type0}});
    // The inline image carries a raw binary byte inside the content stream. This page serves the
    // refusal of direct edits on such content.
    doc.add_page({"BT /F1 12 Tf 72 700 Td (dos) Tj ET BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI"}, {{"F1", plain}});
    return save(doc, "fonts.pdf");
  }

  testkit::CallResult apply(const std::string& id, Json e) {
    return run("editor_apply_text_edit", {{"sessionId", id}, {"edit", std::move(e)}});
  }
};

TEST_F(EditorEditsTest, DirectEditsRewriteTheRunInItsOwnFontOrInHelvetica) {
  std::string id = open(fonts_pdf());
  Json objs = objects(id);
  // Without a ToUnicode map the composite font shows no readable text.
  ASSERT_EQ(objs.size(), 2u);
  // The id holds page, stream and operator position, all counted from 0. In "BT, Tf, Td, Tj" the
  // Tj is number 3, hence direct:0:0:3. The composite run in the second stream would be
  // direct:0:1:9.
  EXPECT_EQ(objs[0]["id"], "direct:0:0:3");
  EXPECT_EQ(objs[1]["id"], "direct:0:1:3");
  EXPECT_EQ(objs[1]["text"], "Hola");

  // In its own font: only the string changes.
  ASSERT_TRUE(apply(id, edit("direct", "direct:0:0:3", " Adios mundo ")).ok);
  // Differences: the codes of the font; a TJ becomes one string.
  ASSERT_TRUE(apply(id, edit("direct", "direct:0:+1:3:9", "Hola")).ok);
  fs::path work = working_copy(id);
  std::string c0 = content_of(work, 0);
  // One byte per character in hex: 20 is the leading space, 41 the A. Spaces at both ends of the
  // new text are kept.
  EXPECT_NE(c0.find("<204164696F73206D756E646F20> Tj"), std::string::npos) << c0;
  // The pieces (AB) and (CD) and the -120 between them collapse into 41 42 43 44, the font's own
  // codes for "Hola". The id written as "+1" with an extra ":9" reached the same run as
  // direct:0:1:3.
  EXPECT_NE(c0.find("[<41424344>] TJ"), std::string::npos) << c0;
  // A composite font without a way back from text: Helvetica of its style.
  ASSERT_TRUE(apply(id, edit("direct", "direct:0:1:9", "Xy")).ok);
  // "Some-Bold" gives the bold Helvetica at the run's size 10. F3 is set again right after, so
  // text that follows in the stream is not drawn in the wrong font.
  EXPECT_NE(content_of(work, 0).find("/LmHelvB 10 Tf\n<5879> Tj\n/F3 10 Tf"), std::string::npos);
  // A character the font has no code for: Helvetica of the run's style, then
  // the run's font again.
  ASSERT_TRUE(apply(id, edit("direct", "direct:0:1:3", "Año")).ok);
  c0 = content_of(work, 0);
  // F2 has no code for A or ñ, so the whole string moves to Helvetica, where 41 F1 6F spell "Año".
  // Bold and italic both come from the name Helvetica-BoldOblique.
  EXPECT_NE(c0.find("/LmHelvBI 14 Tf\n[<41F16F>] TJ\n/F2 14 Tf"), std::string::npos) << c0;
  std::string text = testeditor::pdf_text(work);
  EXPECT_NE(text.find(" Adios mundo "), std::string::npos) << text;
  // The next listing reads the changed copy.
  EXPECT_EQ(objects(id)[0]["text"], " Adios mundo ");
  EXPECT_NE(text.find("Año"), std::string::npos) << text;
  // One recorded operation for each of the four edits applied so far.
  EXPECT_EQ(app.state.editor_sessions->map.at(id)->operations.size(), 4u);

  // Rows for edits that must be turned away, with the page sent beside the id because the two have
  // to agree: direct:0:0:3 sent with page 1 is refused. Operator 2 is a Td, not text, and stream 7
  // does not exist, so both read as changed content. "-0" is refused as a position although "+1"
  // was accepted.
  struct Refusal {
    Json object_id;
    std::string text;
    int page;
    std::string reply;
  };
  const std::string visual_only = "Validación: Este bloque solo permite reemplazo visual.";
  for (const Refusal& r : {
           Refusal{nullptr, "x", 0, "Validación: Selecciona un bloque de texto para editarlo directamente."},
           Refusal{"visual:0:1:9", "x", 0, visual_only},
           Refusal{"direct:0:1", "x", 0, visual_only},
           Refusal{"direct:0:-0:3", "x", 0, visual_only},
           Refusal{"direct:0:0:3", "x", 1, visual_only},
           Refusal{"direct:5:0:3", "x", 5, "Validación: Índice de página fuera de rango"},
           Refusal{"direct:0:0:2", "x", 0, "Validación: El contenido de la página cambió. Vuelve a seleccionar el texto."},
           Refusal{"direct:0:7:3", "x", 0, "Validación: El contenido de la página cambió. Vuelve a seleccionar el texto."},
           Refusal{"direct:0:0:3", "Ωmega", 0,
                   "Validación: Ninguna fuente disponible puede escribir estos caracteres: Ω. Quítalos o usa reemplazo "
                   "visual."},
           Refusal{"direct:1:0:3", "x", 1,
                   "Validación: Esta página mezcla texto con imágenes incrustadas y no puede reescribirse sin riesgo. "
                   "Usa reemplazo visual."},
           Refusal{"direct:0:0:3", " \n\t", 0, "Validación: El texto no puede estar vacío"},
       }) {
    auto reply = apply(id, edit("direct", r.object_id, r.text, r.page));
    EXPECT_EQ(reply.error(), r.reply) << r.object_id.dump();
  }
  // The count is still 4, so no refusal was recorded as an operation.
  EXPECT_EQ(app.state.editor_sessions->map.at(id)->operations.size(), 4u);
  // The session does not exist either, yet the reply is about the text: blank text is rejected
  // before the session is looked up.
  EXPECT_EQ(apply("none", edit("direct", "direct:0:0:3", "  ")).error(), "Validación: El texto no puede estar vacío");
}

TEST_F(EditorEditsTest, EditRecordsAreReadStrictly) {
  std::string id = open(fonts_pdf());
  // A record that is valid as it stands, so the one field a case spoils is the sole cause of its
  // error.
  Json no_align = edit("visual_replace", nullptr, "x");
  struct Case {
    std::string key;
    Json value;
    std::string why;
  };
  for (const Case& c : {Case{"mode", "Direct", "unknown variant `Direct`, expected `direct` or `visual_replace`"},
                        Case{"color_rgb", {0, 0}, "invalid length 2, expected an array of length 3"},
                        Case{"color_rgb", {0, 0, 0, 1}, "invalid length 4, expected an array of length 3"},
                        Case{"page_index", -1, "invalid value: integer `-1`, expected u64"},
                        Case{"x", "1", "invalid type: string \"1\", expected f64"}}) {
    // Copied anew for each case; otherwise an earlier bad field would be reported in place of the
    // one under test.
    Json e = no_align;
    e[c.key] = c.value;
    EXPECT_EQ(apply(id, e).error(), "invalid args `edit` for command `editor_apply_text_edit`: " + c.why) << c.key;
  }
  Json missing = no_align;
  missing.erase("cover_previous");
  EXPECT_EQ(apply(id, missing).error(),
            "invalid args `edit` for command `editor_apply_text_edit`: missing field `cover_previous`");
  // Shapes are read as strictly as edits: with height left out the command fails before any
  // drawing.
  auto shape = run("editor_add_shape", {{"sessionId", id}, {"shape", {{"page_index", 0}, {"x", 1}, {"y", 1},
                                                                      {"width", 1}, {"fill_rgb", {1, 1, 1}}}}});
  EXPECT_EQ(shape.error(), "invalid args `shape` for command `editor_add_shape`: missing field `height`");
}

TEST_F(EditorEditsTest, VisualEditsCoverTheOldBoxAndWriteVisiblyEvenAfterInvisibleText) {
  testpdf::TestDoc doc;
  auto font = doc.font(testpdf::kPlainFont);
  // Content that leaves invisible mode, a moved origin and an open q.
  doc.add_page({"q 1 0 0 1 300 -200 cm BT 3 Tr /F1 30 Tf 50 50 Td (capa) Tj 200 Tz"}, {{"F1", font}});
  std::string id = open(save(doc, "ocr-like.pdf"));
  // A box of 200 by 60 with its lower-left corner at (100, 600), and text set to its right edge,
  // so that the computed start differs from the box's own x.
  Json e = edit("visual_replace", nullptr, "Hola", 0);
  e["x"] = 100;
  e["y"] = 600;
  e["width"] = 200;
  e["height"] = 60;
  e["font_size"] = 40;
  e["align"] = "right";
  ASSERT_TRUE(apply(id, e).ok);
  fs::path work = working_copy(id);
  std::string content = content_of(work, 0);
  // The white cover, then the text: est = 4 × 40 × 0.5 = 80, dx = 120.
  EXPECT_NE(content.find("1 1 1 rg\n100 600 200 60 re\nf\n0 0 0 rg\nBT\n0 Tr"), std::string::npos) << content;
  // The start x is 100 + 120 = 220, which puts the estimated 80 points of text against the right
  // edge at 300. 48 6F 6C 61 is "Hola". Had the page's leftover state applied, the text would be
  // invisible, moved by (300, -200) and stretched to double width.
  EXPECT_NE(content.find("/LmHelv 40 Tf\n220 602 Td\n<486F6C61> Tj\nET"), std::string::npos) << content;
  // Drawn where asked (the render's top is 792 - 660) and dark.
  EXPECT_GT(testeditor::dark_pixels(work, 220, 132, 80, 60), 200u);

  ASSERT_TRUE(run("editor_add_text", {{"sessionId", id},
                                      {"text", {{"page_index", 0}, {"text", "Nuevo"}, {"x", 72}, {"y", 300},
                                                {"font_size", 30}, {"color_rgb", {0, 0, 0}}}}})
                  .ok);
  // PDF y grows upwards and the pixel box is measured from the top. Text of size 30 on a baseline
  // at 300 reaches up to about 330, hence 792 - 330.
  EXPECT_GT(testeditor::dark_pixels(working_copy(id), 72, 792 - 330, 100, 40), 100u);
  EXPECT_EQ(app.state.editor_sessions->map.at(id)->operations.size(), 2u);
}

TEST_F(EditorEditsTest, AFailedOverlayLeavesNothingBehind) {
  fs::path in = dir.path() / "two.pdf";
  // With two pages, index 2 is the first one out of range.
  testpdf::write_file(in, testpdf::simple_pdf(2));
  std::string id = open(in);
  fs::path work = working_copy(id);
  const std::string before = testpdf::read_file(work);
  auto text = [](int page, const std::string& t) {
    return Json({{"page_index", page}, {"text", t}, {"x", 72}, {"y", 72}, {"font_size", 12},
                 {"color_rgb", {0, 0, 0}}});
  };
  const std::string out_of_range = "Validación: Índice de página fuera de rango";
  EXPECT_EQ(run("editor_add_text", {{"sessionId", id}, {"text", text(2, "x")}}).error(), out_of_range);
  EXPECT_EQ(run("editor_add_shape", {{"sessionId", id},
                                     {"shape", {{"page_index", 2}, {"x", 1}, {"y", 1}, {"width", 1}, {"height", 1},
                                                {"fill_rgb", {1, 0, 0}}}}})
                .error(),
            out_of_range);
  EXPECT_EQ(apply(id, edit("visual_replace", nullptr, "x", 2)).error(), out_of_range);
  EXPECT_EQ(run("editor_add_text", {{"sessionId", id}, {"text", text(0, "a\tb")}}).error(),
            "Validación: No se pueden escribir estos caracteres: \t");
  // Unlike a direct edit, an overlay has only Helvetica to write with, so Ω is refused outright
  // and the message offers no visual replacement.
  EXPECT_EQ(apply(id, edit("visual_replace", "visual:0:0:3", "Ω")).error(),
            "Validación: No se pueden escribir estos caracteres: Ω");
  EXPECT_EQ(run("editor_add_text", {{"sessionId", id}, {"text", text(0, "   ")}}).error(),
            "Validación: El texto no puede estar vacío");
  // Byte equality is stricter than equal content: a failed command may not even rewrite the file
  // with the same pages.
  EXPECT_EQ(testpdf::read_file(work), before);
  EXPECT_TRUE(app.state.editor_sessions->map.at(id)->operations.empty());

  // The next good edit writes only itself: no white box from the failed one.
  ASSERT_TRUE(run("editor_add_shape", {{"sessionId", id},
                                       {"shape", {{"page_index", 1}, {"x", -5}, {"y", 10}, {"width", -20},
                                                  {"height", 30}, {"fill_rgb", {2, 0.5, 0}}}}})
                  .ok);
  EXPECT_EQ(content_of(work, 0).find("1 1 1 rg"), std::string::npos);
  std::string second = content_of(work, 1);
  // Negative sizes and a colour part above 1 go into the content as given, with no clamping: PDF
  // allows a rectangle with negative width, and viewers limit colour values themselves.
  EXPECT_NE(second.find("q\n2 0.5 0 rg\n-5 10 -20 30 re\nf\nQ"), std::string::npos) << second;
}

TEST(EditorRules, BaseFontNamesGiveTheHelveticaStyle) {
  struct Case {
    const char* name;
    bool bold, italic;
  };
  // Bold comes from Bold, Black or Heavy, italic from Italic or Oblique. "HEAVY" shows that
  // capitals do not matter, and "ABCDEF+" that a subset prefix does no harm.
  for (const Case& c : {Case{"ABCDEF+Arial-BoldItalicMT", true, true}, Case{"Foo-Black", true, false},
                        Case{"HEAVY", true, false}, Case{"Times-Oblique", false, true}, Case{"Arial", false, false}}) {
    auto s = pdf::editor::base_font_style(c.name);
    EXPECT_EQ(s.bold, c.bold) << c.name;
    EXPECT_EQ(s.italic, c.italic) << c.name;
  }
}

TEST_F(EditorEditsTest, AnEmbeddedSubsetKeepsItsFontOnlyForGlyphsItHolds) {
  fs::path txt = dir.path() / "carta.txt", pdf = dir.path() / "carta.pdf";
  testpdf::write_file(txt, "Hola mundo\n");
  // Converting a text file gives a PDF whose embedded font holds just the glyphs used, here those
  // of "Hola mundo".
  auto converted = pdf::convert_office_to_pdf(txt, pdf);
  ASSERT_TRUE(converted) << converted.error().display();
  std::string id = open(pdf);
  Json objs = objects(id);
  ASSERT_FALSE(objs.empty());
  // Points into objs, so objs must stay alive and unchanged while it is used. Within this test the
  // name hides the fixture's run method.
  const Json* run = nullptr;
  for (const auto& o : objs)
    if (o["text"].get<std::string>().find("Hola") != std::string::npos) run = &o;
  ASSERT_NE(run, nullptr) << objs.dump();
  ASSERT_EQ((*run)["mode"], "direct") << run->dump();
  // A copy of the id serves both edits below: the first replaces the string in place, so the run
  // keeps its position among the operators.
  const std::string object_id = (*run)["id"];
  fs::path work = working_copy(id);
  // Every glyph of the new text is in the subset: the run keeps its font.
  ASSERT_TRUE(apply(id, edit("direct", object_id, "mundo Hola")).ok);
  // "mundo Hola" has the same letters as the original, so no Helvetica may appear in the page
  // content.
  EXPECT_EQ(content_of(work, 0).find("LmHelv"), std::string::npos);
  EXPECT_NE(testeditor::pdf_text(work).find("mundo Hola"), std::string::npos);
  // Letters the subset never held are drawn in Helvetica instead of blanks.
  ASSERT_TRUE(apply(id, edit("direct", object_id, "Zebra Quijote")).ok);
  // Z, e, b, r, Q, i, j and t are not in "Hola mundo". The extraction check alone would not notice
  // blank glyphs, so the font change is checked too.
  EXPECT_NE(content_of(work, 0).find("/LmHelv"), std::string::npos);
  EXPECT_NE(testeditor::pdf_text(work).find("Zebra Quijote"), std::string::npos);
}

TEST_F(EditorEditsTest, TheRunFontIsTheLastTfAheadWithSavesAndRestoresUndone) {
  // stream and op count from 0 and name the operator to rewrite; an empty error means the rewrite
  // must succeed in the run's own font.
  struct Case {
    std::vector<std::string> streams;
    std::size_t stream, op;
    std::optional<pdf::editor::TextRewriteErrorKind> error;
  };
  using K = pdf::editor::TextRewriteErrorKind;
  // In the q ... Q case the Tj is operator 10, and F9 is not among the page's fonts: forgetting to
  // restore F1 at Q would end in FontUnknown. A Tf without its font name also makes the font
  // unknown instead of leaving the earlier F1 in force. Position 2 in a "BT, Tf, Td, Tj" stream is
  // the Td, and a second stream is absent there, so both count as changed content.
  const std::vector<Case> cases = {
      // The font set in the first stream reaches a run in the second.
      {{"BT /F1 12 Tf ET", "BT 72 700 Td (abc) Tj ET"}, 1, 2, std::nullopt},
      // A font set inside q ... Q is gone after Q.
      {{"BT /F1 12 Tf ET q BT /F9 8 Tf ET Q BT 72 700 Td (abc) Tj ET"}, 0, 10, std::nullopt},
      {{"BT /F1 12 Tf 5 Tf 72 700 Td (abc) Tj ET"}, 0, 4, K::FontUnknown},
      {{"BT 72 700 Td (abc) Tj ET"}, 0, 2, K::FontUnknown},
      {{"BT /F9 12 Tf 72 700 Td (abc) Tj ET"}, 0, 3, K::FontUnknown},
      {{"BT /F1 12 Tf 72 700 Td (abc) Tj ET"}, 0, 2, K::ContentChanged},
      {{"BT /F1 12 Tf 72 700 Td (abc) Tj ET"}, 1, 3, K::ContentChanged},
      // Two operands: the third is added.
      {{"BT /F1 12 Tf 72 700 Td 1 2 \" ET"}, 0, 3, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    testpdf::TestDoc doc;
    // F1 is the one font in the page's resources, which is what makes a run set in F9 fail.
    doc.add_page(cases[i].streams, {{"F1", doc.font(testpdf::kPlainFont)}});
    fs::path file = save(doc, "run-" + std::to_string(i) + ".pdf");
    auto loaded = pdf::load_pdf_document(file);
    ASSERT_TRUE(loaded);
    auto pages = pdf::list_pdf_pages(*loaded);
    // Calls the rewriter on a loaded document without a session, so the exact error kind can be
    // checked instead of a translated message.
    auto r = pdf::editor::rewrite_text_run(*loaded, pages[0].object.getObjGen(), cases[i].stream, cases[i].op, "xyz");
    if (cases[i].error) {
      ASSERT_FALSE(r) << i;
      EXPECT_EQ(r.error().kind, *cases[i].error) << i;
      continue;
    }
    ASSERT_TRUE(r) << i << " " << pdf::editor::rewrite_error_text(r.error());
    // Read from the same page object in memory; nothing has been saved at this point.
    std::string content = testpdf::page_content(pages[0].object);
    // 78 79 7A is "xyz" in the codes of the plain font, and the next check makes sure that
    // Helvetica did not write it.
    EXPECT_NE(content.find("<78797A>"), std::string::npos) << i << content;
    EXPECT_EQ(content.find("LmHelv"), std::string::npos) << i << content;
  }
}
