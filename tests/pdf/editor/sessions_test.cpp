// Sessions, previews, scan information and text objects.
#include <sys/stat.h>

#include "core/folders.h"

#include "pdf/editor/editor.h"
#include "pdf/editor/page_text.h"
#include "pdf/editor/render.h"
#include "pdf/editor/sessions.h"
#include "pdf/editor/editor_fixture.h"
#include "pdf/tool_env.h"

using namespace lumanto;
using testeditor::EditorTest;
namespace fs = std::filesystem;

namespace {

const char* kNoSession = "Validación: Sesión del editor no encontrada o cerrada";
const char* kOutOfRange = "Validación: Índice de página fuera de rango";
// Expected both when gs is missing and when it starts but fails.
const char* kNoPreview =
    "Falta Ghostscript para la vista previa. Ve a Ajustes → Componentes e instala o indica el programa gs.";

}  // namespace

TEST_F(EditorTest, OpenWorksOnAPrivateCopyThatSaveCopiesOutAndCloseRemoves) {
  fs::path in = dir.path() / "Informe.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(3));
  const std::string original = testpdf::read_file(in);
  // The "/./" in the path must be gone from the answer, which is compared with the plain path
  // below.
  auto r = run("editor_open", {{"path", dir.path().string() + "/./Informe.pdf"}});
  ASSERT_TRUE(r.ok) << r.error();
  const std::string id = r.value["session_id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(r.value["path"], in.string());
  EXPECT_EQ(r.value["page_count"], 3);
  EXPECT_EQ(r.value["page_width_pt"], 612);
  EXPECT_EQ(r.value["page_height_pt"], 792);
  fs::path folder = session_folder(id);
  // The permission bits are read from the folder itself: & 0777 drops the bits for the file type,
  // and 0700 leaves access to the owner alone.
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(working_copy(id), folder / "Informe.pdf");

  // A second session of the same file has its own folder.
  std::string other = open(in);
  EXPECT_NE(other, id);

  // With an edit in the copy, the saved file differs from the opened one, so the comparisons below
  // can tell which of the two was written out.
  ASSERT_TRUE(run("editor_add_text", {{"sessionId", id},
                                      {"text", {{"page_index", 0}, {"text", "Hola"}, {"x", 100}, {"y", 700},
                                                {"font_size", 12}, {"color_rgb", {0, 0, 0}}}}})
                  .ok);
  // Neither "new" nor "new/folder" exists yet; the save has to make both.
  fs::path out = dir.path() / "new/folder/salida.pdf";
  auto saved = run("editor_save", {{"sessionId", id}, {"outputPath", out.string()}});
  ASSERT_TRUE(saved.ok) << saved.error();
  EXPECT_TRUE(saved.value.is_null());
  // Saving gives the working copy byte for byte, and the opened file stays as it was.
  EXPECT_EQ(testpdf::read_file(out), testpdf::read_file(working_copy(id)));
  EXPECT_NE(testeditor::pdf_text(out).find("Hola"), std::string::npos);
  EXPECT_EQ(testpdf::read_file(in), original);

  // Saving onto a folder fails and keeps it.
  auto onto_folder = run("editor_save", {{"sessionId", id}, {"outputPath", dir.path().string()}});
  EXPECT_FALSE(onto_folder.ok);
  // Only the prefix is compared; the rest of the text appears in the message if the check fails.
  EXPECT_TRUE(onto_folder.error().starts_with("I/O: ")) << onto_folder.error();

  EXPECT_TRUE(run("editor_close", {{"sessionId", id}}).value.is_null());
  EXPECT_FALSE(fs::exists(folder));
  // Closing a session that is already closed succeeds, whereas other commands refuse its id, as
  // the text objects do below.
  EXPECT_TRUE(run("editor_close", {{"sessionId", id}}).ok);
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(run("editor_text_objects", {{"sessionId", id}, {"pageIndex", 0}}).error(), kNoSession);
  // The other session goes on.
  EXPECT_TRUE(run("editor_text_objects", {{"sessionId", other}, {"pageIndex", 0}}).ok);

  // Saving with an unknown id still makes the folder first.
  fs::path later = dir.path() / "later/x.pdf";
  EXPECT_EQ(run("editor_save", {{"sessionId", "nope"}, {"outputPath", later.string()}}).error(), kNoSession);
  EXPECT_TRUE(fs::is_directory(later.parent_path()));
}

TEST_F(EditorTest, FilesThatCannotOpenAreRefusedWithoutASession) {
  fs::path txt = dir.path() / "a.txt";
  testpdf::write_file(txt, "hola");
  EXPECT_EQ(run("editor_open", {{"path", txt.string()}}).error(), "Validation: Solo se permiten archivos .pdf");
  EXPECT_EQ(run("editor_open", {{"path", (dir.path() / "none.pdf").string()}}).error(),
            "Validation: El archivo no existe: " + (dir.path() / "none.pdf").string());
  // A well-formed file whose page tree is empty: the extension and the existence checks let it
  // through, and the page count stops it.
  fs::path empty = dir.path() / "empty.pdf";
  testpdf::write_file(empty, testpdf::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                 "<< /Type /Pages /Kids [] /Count 0 >>"}));
  EXPECT_EQ(run("editor_open", {{"path", empty.string()}}).error(), "Validación: El PDF no tiene páginas");
  EXPECT_EQ(run("editor_open", {{"path", "relative.pdf"}}).error(), "Validation: Usa una ruta absoluta: relative.pdf");
  // Looked at after the last refusal, so it covers each of the four attempts.
  EXPECT_TRUE(app.state.editor_sessions->map.empty());
}

TEST_F(EditorTest, PageSizesFollowEachPagesBoxAndRotation) {
  testpdf::TestDoc doc;
  auto font = doc.font(testpdf::kPlainFont);
  doc.add_page({"BT /F1 12 Tf 110 720 Td (Uno) Tj ET"}, {{"F1", font}});
  doc.add_page({"BT /F1 12 Tf 72 72 Td (Dos) Tj ET"}, {{"F1", font}});
  doc.add_page({"BT /F1 12 Tf 72 720 Td (Tres) Tj ET"}, {{"F1", font}});
  // Page 1: its own box moved off the origin; page 2: A4 through a crop box;
  // page 3: its box and a quarter turn inherited from the tree.
  doc.page(0).replaceKey("/MediaBox", QPDFObjectHandle::parse("[10 20 622 812]"));
  doc.page(1).replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 700 900]"));
  // The corners are given in reverse order and must be read as 0 0 595 842. The crop box is also
  // smaller than the 700 by 900 media box, so a size taken from the wrong box would show.
  doc.page(1).replaceKey("/CropBox", QPDFObjectHandle::parse("[595 842 0 0]"));
  doc.page(2).removeKey("/MediaBox");
  // Values set on the pages node are inherited by pages that lack them. The third page has lost
  // its own media box and has no rotation, so it takes both from here.
  QPDFObjectHandle pages = doc.doc->getRoot().getKey("/Pages");
  pages.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 612 792]"));
  pages.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  // Without a /Rotate of their own, the first two pages would inherit the quarter turn as well.
  doc.page(0).replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
  doc.page(1).replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
  std::string id = open(save(doc, "sizes.pdf"));

  // Boxes are in the rendered frame: the origin taken off, the turn applied.
  Json first = objects(id, 0);
  ASSERT_EQ(first.size(), 1u);
  // The text starts at 110 and the page's box begins at 10, so it is listed at 100.
  EXPECT_EQ(first[0]["x"], 100);
  // The id holds the page, the content stream and the place of the operator in that stream, all
  // from 0: BT is 0, Tf 1, Td 2 and Tj 3.
  EXPECT_EQ(first[0]["id"], "direct:0:0:3");
  Json third = objects(id, 2);
  ASSERT_EQ(third.size(), 1u);
  // Turned clockwise: the top-left text ends near the top-right.
  EXPECT_GT(third[0]["x"].get<float>(), 700.0f);
  EXPECT_LT(third[0]["x"].get<float>(), 792.0f);
  // A clockwise quarter turn of a 612 by 792 page takes (x, y) to (y, 612 - x), so the text's
  // start at (72, 720) lands on (720, 540). From there the text runs downwards, which makes 540
  // the top edge of its box.
  EXPECT_NEAR(third[0]["y"].get<float>() + third[0]["height"].get<float>(), 540.0f, 4.0f);

  struct Case {
    int page;
    unsigned width_px, height_px;
    float width_pt, height_pt;
  };
  // Scale 1.0 means 72 dpi, so pixels and points agree. The third page has its sides exchanged by
  // the turn.
  for (const Case& c : {Case{0, 612, 792, 612, 792}, Case{1, 595, 842, 595, 842}, Case{2, 792, 612, 792, 612}}) {
    auto r = run("editor_render_page", {{"sessionId", id}, {"pageIndex", c.page}, {"scale", 1.0}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["width_px"], c.width_px) << c.page;
    EXPECT_EQ(r.value["height_px"], c.height_px) << c.page;
    EXPECT_EQ(r.value["page_width_pt"], c.width_pt) << c.page;
    EXPECT_EQ(r.value["page_height_pt"], c.height_pt) << c.page;
    EXPECT_EQ(r.value["scale"], 1.0);
  }

  // A shape given in the frame lands where the render shows it: a box at the
  // rendered top-left of the turned page.
  ASSERT_TRUE(run("editor_add_shape", {{"sessionId", id},
                                       {"shape", {{"page_index", 2}, {"x", 20}, {"y", 532}, {"width", 60},
                                                  {"height", 60}, {"fill_rgb", {0, 0, 0}}}}})
                  .ok);
  fs::path out = dir.path() / "turned.pdf";
  ASSERT_TRUE(run("editor_save", {{"sessionId", id}, {"outputPath", out.string()}}).ok);
  testkit::TempDir one;
  fs::path single = one.path() / "p3.pdf";
  // dark_pixels takes no page number, so the turned page is first put into a file of its own.
  ASSERT_EQ(std::system(("qpdf --empty --pages '" + out.string() + "' 3 -- '" + single.string() + "'").c_str()), 0);
  // The shape reaches up to y = 532 + 60 = 592 in a frame 612 high, so it starts 20 from the top
  // and covers 20 to 80 both ways. The window from 25 to 75 lies wholly inside it and should be
  // nearly all dark; 50 by 50 makes 2500.
  EXPECT_GT(testeditor::dark_pixels(single, 25, 25, 50, 50), 2000u);
}

TEST_F(EditorTest, RenderAnswersAPngAndOneTextForEveryGhostscriptFailure) {
  fs::path in = dir.path() / "letter.pdf";
  testpdf::write_file(in, testpdf::simple_pdf(2));
  std::string id = open(in);
  auto r = run("editor_render_page", {{"sessionId", id}, {"pageIndex", 1}, {"scale", 1.35}});
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value["page_index"], 1);
  // 1.35 * 72 = 97.2 gives 97 dpi. The width is then 612 * 97 / 72 = 824.5, which becomes 825, and
  // the height 792 * 97 / 72 = 1067 exactly.
  EXPECT_EQ(r.value["width_px"], 825);
  EXPECT_EQ(r.value["height_px"], 1067);
  EXPECT_FLOAT_EQ(r.value["scale"].get<float>(), 1.35f);
  // These letters are the PNG signature in base64.
  EXPECT_TRUE(r.value["png_base64"].get<std::string>().starts_with("iVBORw0KGgo"));
  // The rendered picture passes through a temporary file or folder with this prefix; none may be
  // left once the answer is given.
  for (const auto& e : fs::directory_iterator(*core::app_temp_dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("lm-preview-")) << e.path();

  // Pages count from 0, so 2 is the first index past the end of a file with two pages.
  EXPECT_EQ(run("editor_render_page", {{"sessionId", id}, {"pageIndex", 2}, {"scale", 1.35}}).error(), kOutOfRange);
  // Both the id and the page are wrong here, and the session is the one reported: it is looked up
  // first.
  EXPECT_EQ(run("editor_render_page", {{"sessionId", "x"}, {"pageIndex", 9}, {"scale", 1.35}}).error(), kNoSession);
  {
    testpdf::MissingTool no_gs(testpdf::ToolKind::Ghostscript);
    EXPECT_EQ(run("editor_render_page", {{"sessionId", id}, {"pageIndex", 0}, {"scale", 1.35}}).error(), kNoPreview);
  }
  {
    testpdf::FakeTool failing(testpdf::ToolKind::Ghostscript, "echo \"$@\" > \"$LOG\"; exit 1");
    EXPECT_EQ(run("editor_render_page", {{"sessionId", id}, {"pageIndex", 0}, {"scale", 1.35}}).error(), kNoPreview);
    std::string args = failing.log_text();
    // Page index 0 is page 1 for Ghostscript, and -r97 comes from the scale. The search stops at
    // the output option because the path after it varies.
    EXPECT_NE(args.find("-sDEVICE=png16m -r97 -dUseCropBox -dFirstPage=1 -dLastPage=1 -sOutputFile="),
              std::string::npos)
        << args;
  }
}

// The scale times 72, rounded, and kept between 72 and 200. 0.6 gives 43.2 and is raised to 72, as
// are zero and negative scales; 3.0 gives 216 and is cut to 200; 72.5 rounds up to 73.
TEST(EditorRules, PreviewResolutionFollowsTheScale) {
  struct Case {
    float scale;
    unsigned dpi;
  };
  for (const Case& c : {Case{1.35f, 97}, Case{1.25f, 90}, Case{1.0f, 72}, Case{0.6f, 72}, Case{0.0f, 72},
                        Case{-2.0f, 72}, Case{3.0f, 200}, Case{2.0f, 144}, Case{72.5f / 72.0f, 73}})
    EXPECT_EQ(pdf::editor::render_dpi(c.scale), c.dpi) << c.scale;
}

TEST(EditorRules, TextLinesAreTrimmedAndBlankOnesDropped) {
  // The no-break space after "dos" is two bytes in UTF-8, so trimming ASCII blanks alone would
  // leave it. The empty line and the line with just a tab give no entry.
  EXPECT_EQ(pdf::editor::split_text_lines("  uno \r\n\n\t\ndos\u00a0\n"),
            (std::vector<std::string>{"uno", "dos"}));
  EXPECT_TRUE(pdf::editor::split_text_lines(" \n \n").empty());
}

// The first two pages stand on either side of the limit: 7 characters still look scanned, 8 do
// not. Spaces are left out of the count, so "abc defg" is 7 and "oculto texto" is 11.
TEST_F(EditorTest, ScanInfoCountsVisibleTextAndInvisibleLayersThroughPlainText) {
  testpdf::TestDoc doc;
  auto font = doc.font(testpdf::kPlainFont);
  doc.add_page({"BT /F1 12 Tf 72 700 Td (abc defg) Tj ET"}, {{"F1", font}});    // 7 characters
  doc.add_page({"BT /F1 12 Tf 72 700 Td (abcd efgh) Tj ET"}, {{"F1", font}});   // 8
  // 3 Tr is the invisible text mode, the one OCR layers use. Such text counts as selectable, so
  // this page does not look scanned.
  doc.add_page({"BT 3 Tr /F1 12 Tf 72 700 Td (oculto texto) Tj ET"}, {{"F1", font}});
  doc.add_page({"0 0 1 rg 10 10 100 100 re f"});
  std::string id = open(save(doc, "scan.pdf"));
  struct Case {
    int page;
    bool scanned;
    int chars;
  };
  for (const Case& c : {Case{0, true, 7}, Case{1, false, 8}, Case{2, false, 11}, Case{3, true, 0}}) {
    auto r = run("editor_page_scan_info", {{"sessionId", id}, {"pageIndex", c.page}});
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.value["page_index"], c.page);
    EXPECT_EQ(r.value["looks_scanned"], c.scanned) << c.page;
    EXPECT_EQ(r.value["selectable_chars"], c.chars) << c.page;
    EXPECT_EQ(r.value["tesseract_available"], true);
  }
  EXPECT_EQ(run("editor_page_scan_info", {{"sessionId", id}, {"pageIndex", 4}}).error(), kOutOfRange);
  testpdf::MissingTool no_gs(testpdf::ToolKind::Ghostscript);
  EXPECT_EQ(run("editor_page_scan_info", {{"sessionId", id}, {"pageIndex", 0}}).value["tesseract_available"], false);
}

TEST_F(EditorTest, TextObjectsClampToTheirPageAndFallBackToPlainTextLines) {
  testpdf::TestDoc doc;
  auto font = doc.font(testpdf::kPlainFont);
  // Three runs that need correcting: one starting left of the page, one starting beyond its right
  // edge, and a dot in a 1 point font that is too small to click on.
  doc.add_page({"BT /F1 12 Tf -40 700 Td (izquierda) Tj ET BT /F1 12 Tf 700 100 Td (fuera) Tj ET "
                "BT /F1 1 Tf 100 300 Td (.) Tj ET"},
               {{"F1", font}});
  // Invisible text is not offered for direct editing, so this page is listed from its plain text
  // lines.
  doc.add_page({"BT 3 Tr /F1 12 Tf 72 700 Td (linea uno) Tj 0 -20 Td (linea dos) Tj ET"}, {{"F1", font}});
  std::string id = open(save(doc, "objects.pdf"));
  Json first = objects(id, 0);
  ASSERT_EQ(first.size(), 3u);
  // The run starts at -40 and is moved to the left edge.
  EXPECT_EQ(first[0]["x"], 0);
  EXPECT_EQ(first[0]["text"], "izquierda");
  EXPECT_EQ(first[0]["mode"], "direct");
  EXPECT_EQ(first[0]["notes"], "Edición directa: cambia el texto dentro del contenido original.");
  EXPECT_EQ(first[0]["font_name"], "F1");
  EXPECT_EQ(first[0]["color_rgb"], Json::array({0, 0, 0}));
  // 700 is brought back to the right edge at 612. No width is left there, so the smallest width,
  // 6, applies; the dot below gets it in both directions.
  EXPECT_EQ(first[1]["x"], 612);
  EXPECT_EQ(first[1]["width"], 6);
  EXPECT_EQ(first[2]["width"], 6);
  EXPECT_EQ(first[2]["height"], 6);

  Json lines = objects(id, 1);
  ASSERT_EQ(lines.size(), 2u);
  // Visual ids hold the page and the line number, with no stream or operator.
  EXPECT_EQ(lines[0]["id"], "visual:1:0");
  EXPECT_EQ(lines[0]["text"], "linea uno");
  EXPECT_EQ(lines[0]["mode"], "visual_replace");
  EXPECT_EQ(lines[0]["x"], 72);
  EXPECT_EQ(lines[0]["height"], 28);
  EXPECT_EQ(lines[0]["font_size"], 18);
  // Plain text lines carry no position, so they are laid out by number in rows of 28 from the top:
  // 792 - 42 = 750 for the first and 792 - 70 = 722 for the second, although the text is really
  // drawn at 700 and 680.
  EXPECT_EQ(lines[0]["y"], 792 - 1.5 * 28);
  EXPECT_EQ(lines[1]["y"], 792 - 2.5 * 28);
  EXPECT_EQ(lines[0]["notes"], "Este PDF no expone el bloque de forma editable. Usa reemplazo visual.");
  EXPECT_EQ(run("editor_text_objects", {{"sessionId", id}, {"pageIndex", 5}}).error(), kOutOfRange);
}
