/*
 * Checks the commands that open file and folder dialogs, without showing any. The host records
 * what a dialog was asked for and answers it from a queue filled by the test; with an empty queue
 * it behaves like a user who cancels. A test therefore queues its answers first, runs the command,
 * and then looks at the reply, the recorded requests or both. The save command gets the closest
 * look, because it corrects the extension of the typed name and may have to ask a second time.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/dispatch_fixture.h"

namespace lumanto {
namespace {

namespace fs = std::filesystem;
using Mode = core::DialogRequest::Mode;

class PickerCommands : public ::testing::Test, protected testkit::DispatchFixture {
 protected:
  // Creates a real file, since the list pickers read the size of what was picked. Binary mode
  // keeps the byte count equal to the length of the content.
  std::string make(const std::string& name, const std::string& content = "x") {
    auto p = scratch_.path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  testkit::TempDir scratch_;
};

// Nothing is queued, so these dialogs are all cancelled. Commands that pick several files answer
// with an empty array, those that pick one path with null, and neither is an error.
TEST_F(PickerCommands, CancelAnswersEmpty) {
  for (const char* name : {"select_video_files", "select_image_files", "select_pdf_files"})
    EXPECT_EQ(run(name).value, Json::array()) << name;
  EXPECT_EQ(run("select_tool_files", {{"filterName", "Docs"}, {"extensions", {"docx"}}}).value, Json::array());
  EXPECT_TRUE(run("select_subtitle_file").value.is_null());
  EXPECT_TRUE(run("pick_executable_path").value.is_null());
  EXPECT_TRUE(run("pick_directory").value.is_null());
  EXPECT_TRUE(run("choose_pdf_output", {{"defaultName", "output.pdf"}}).value.is_null());
}

TEST_F(PickerCommands, DialogsAskedFor) {
  run("select_video_files");
  run("select_image_files");
  run("select_pdf_files");
  run("select_tool_files", {{"filterName", "Hojas"}, {"extensions", {"XLSX", "csv"}}});
  run("select_subtitle_file");
  run("pick_executable_path");
  run("pick_directory");
  run("pick_directory", {{"title", ""}});
  run("pick_directory", {{"title", "Carpeta de salida"}});
  run("choose_pdf_output", {{"defaultName", "output.pdf"}});
  run("choose_pdf_output", {{"defaultName", "sin_extension"}});
  auto r = host.dialog_requests();
  ASSERT_EQ(r.size(), 11u);
  // Writes a filter as "name:ext,ext," so that one comparison covers name, extensions and order;
  // "-" means that the dialog had no filter.
  auto filter = [](const core::DialogRequest& d) {
    if (!d.filter) return std::string("-");
    std::string s = d.filter->name + ":";
    for (const auto& e : d.filter->extensions) s += e + ",";
    return s;
  };
  EXPECT_EQ(r[0].title, "Seleccionar video");
  EXPECT_EQ(filter(r[0]), "Video:mp4,mkv,webm,avi,mov,m4v,wmv,");
  EXPECT_EQ(r[0].mode, Mode::OpenFiles);
  EXPECT_EQ(r[1].title, "Seleccionar imágenes");
  EXPECT_EQ(filter(r[1]), "Imágenes:jpg,jpeg,png,gif,webp,bmp,heic,heif,");
  EXPECT_EQ(filter(r[2]), "PDF:pdf,");
  EXPECT_EQ(r[3].title, "Seleccionar archivos");
  // The extensions given by the caller keep their capitals, which matters for the PDF check tested
  // further down.
  EXPECT_EQ(filter(r[3]), "Hojas:XLSX,csv,");
  EXPECT_EQ(r[4].mode, Mode::OpenFile);
  EXPECT_EQ(r[4].title, "Seleccionar subtítulos");
  EXPECT_EQ(filter(r[4]), "Subtítulos:srt,vtt,");
  EXPECT_EQ(r[5].title, std::nullopt);
  EXPECT_EQ(filter(r[5]), "-");
  EXPECT_EQ(r[6].mode, Mode::Folder);
  EXPECT_EQ(r[6].title, "Seleccionar carpeta");
  // An empty title is a title and is passed on; only a title that is left out gets the built-in
  // one, as in r[6].
  EXPECT_EQ(r[7].title, "");
  EXPECT_EQ(r[8].title, "Carpeta de salida");
  EXPECT_EQ(r[9].mode, Mode::Save);
  EXPECT_EQ(r[9].title, "Guardar resultado");
  EXPECT_EQ(r[9].default_name, "output.pdf");
  EXPECT_EQ(filter(r[9]), "PDF (*.pdf):pdf,");
  // The filter comes from the extension of the default name, and "sin_extension" has none to
  // offer.
  EXPECT_EQ(filter(r[10]), "-");
}

TEST_F(PickerCommands, TitlesFromTheInterfaceReplaceTheBuiltInOnes) {
  run("select_pdf_files", {{"title", "Select PDF"}});
  run("select_image_files", {{"title", "Select images"}});
  run("select_tool_files", {{"filterName", "PDF"}, {"extensions", {"pdf"}}, {"title", "Select files"}});
  run("choose_pdf_output", {{"defaultName", "out.pdf"}, {"title", "Save result"}});
  run("choose_pdf_output", {{"defaultName", "out.pdf"}, {"title", nullptr}});
  auto r = host.dialog_requests();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].title, "Select PDF");
  EXPECT_EQ(r[1].title, "Select images");
  EXPECT_EQ(r[2].title, "Select files");
  EXPECT_EQ(r[3].title, "Save result");
  EXPECT_EQ(r[3].default_name, "out.pdf");
  // A null title counts as absent, so the built-in text returns.
  EXPECT_EQ(r[4].title, "Guardar resultado");
  // Optional does not mean unchecked: a number is still refused as a title.
  EXPECT_EQ(run("select_pdf_files", {{"title", 3}}).ok, false);
}

TEST_F(PickerCommands, ListPickersBuildRecordsAndCheckPdfs) {
  const std::string a = make("A.PDF", "%PDF-1.4");
  // \xe9 is a Latin-1 letter and not valid UTF-8 on its own. Such a path cannot go into JSON as it
  // is, so the record shows U+FFFD (EF BF BD) in its place, and the name falls back to "file".
  const std::string odd = make("caf\xe9.pdf", "%PDF");
  host.queue_dialog_answer({a, odd});
  auto r = run("select_pdf_files");
  ASSERT_TRUE(r.ok) << r.error();
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].dump(), R"({"path":")" + a + R"(","name":"A.PDF","size_bytes":8})");
  EXPECT_EQ(r.value[1]["name"], "file");
  EXPECT_NE(r.value[1]["path"].get<std::string>().find("caf\xEF\xBF\xBD.pdf"), std::string::npos);

  fs::create_directory(scratch_.path() / "folder.pdf");
  host.queue_dialog_answer({a, (scratch_.path() / "folder.pdf").string()});
  // One bad pick fails the whole call, even though the first file was good.
  EXPECT_EQ(run("select_pdf_files").error(), "Validation: La ruta no es un archivo");

  // An upper-case "PDF" in the filter skips the check.
  host.queue_dialog_answer({(scratch_.path() / "folder.pdf").string()});
  EXPECT_TRUE(run("select_tool_files", {{"filterName", "X"}, {"extensions", {"PDF"}}}).ok);

  const std::string doc = make("a.docx");
  host.queue_dialog_answer({doc, (scratch_.path() / "gone.pdf").string()});
  // The lower-case "pdf" in the filter turns the check on, and the text names the pick that
  // failed. The document before it does not prevent the error.
  EXPECT_EQ(run("select_tool_files", {{"filterName", "X"}, {"extensions", {"pdf", "docx"}}}).error(),
            "Validation: El archivo no existe: " + (scratch_.path() / "gone.pdf").string());

  host.queue_dialog_answer({(scratch_.path() / "gone.mp4").string()});
  // Videos have no such check, so a missing file shows up when its size is read, with the plain
  // system text.
  EXPECT_EQ(run("select_video_files").error(), "No such file or directory");
}

TEST_F(PickerCommands, SinglePickers) {
  const std::string srt = make("subs.srt");
  host.queue_dialog_answer({srt});
  EXPECT_EQ(run("select_subtitle_file").value, srt);
  host.queue_dialog_answer({"/usr/bin/ffmpeg"});
  EXPECT_EQ(run("pick_executable_path").value, "/usr/bin/ffmpeg");
  host.queue_dialog_answer({scratch_.path().string()});
  // A null title does not stop the folder picker, and the picked path is returned as a plain
  // string rather than a record.
  EXPECT_EQ(run("pick_directory", {{"title", nullptr}}).value, scratch_.path().string());
}

TEST_F(PickerCommands, ChoosePdfOutputGivesTheWrittenFormatsExtension) {
  struct Case {
    std::string default_name, typed, answer;
  };
  // The extension of the default name decides. A name without an extension gets it added. An
  // extension that already matches, whatever its case, leaves the name as typed, so INFORME.PDF
  // stays. A default name without an extension changes nothing.
  const std::vector<Case> cases = {
      {"output.pdf", "/d/resumen", "/d/resumen.pdf"},
      // A typed extension of another format is replaced, a dot of the name kept.
      {"output.pdf", "/d/informe.txt", "/d/informe.pdf"},
      {"foto600_resized.jpg", "/d/foto600.png", "/d/foto600.jpg"},
      {"foto600_resized.jpg", "/d/foto600.PNG", "/d/foto600.jpg"},
      {"output.pdf", "/d/Informe.final", "/d/Informe.final.pdf"},
      {"output.pdf", "/d/v1.2", "/d/v1.2.pdf"},
      {"output.pdf", "/d/INFORME.PDF", "/d/INFORME.PDF"},
      {"output.PDF", "/d/x.pdf", "/d/x.pdf"},
      {"sin_extension", "/d/typed", "/d/typed"},
  };
  for (const auto& c : cases) {
    // One answer serves one dialog. It is enough here as long as the corrected name does not exist
    // yet; the next test covers the case where it does.
    host.queue_dialog_answer({c.typed});
    EXPECT_EQ(run("choose_pdf_output", {{"defaultName", c.default_name}}).value, c.answer) << c.typed;
  }
}

// Typing "informe" where informe.pdf exists must not skip the dialog's own
// overwrite question: the dialog gets the suffix, and a dialog that answers
// the bare name anyway is shown again with the final name preset.
TEST_F(PickerCommands, ChoosePdfOutputNeverPassesAnExistingFileUnasked) {
  const std::string existing = make("informe.pdf", "%PDF-1.4 keep me");
  // Cuts the four characters of ".pdf", which leaves the name as a user might type it.
  const std::string bare = existing.substr(0, existing.size() - 4);
  host.queue_dialog_answer({bare});
  host.queue_dialog_answer({});  // the user cancels the second question
  EXPECT_TRUE(run("choose_pdf_output", {{"defaultName", "output.pdf"}}).value.is_null());
  auto asked = host.dialog_requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].default_suffix, "pdf");
  // The second dialog starts from the full final path, so accepting it makes the dialog itself ask
  // about overwriting.
  EXPECT_EQ(asked[1].default_name, existing);
  EXPECT_EQ(asked[1].default_suffix, "pdf");

  host.queue_dialog_answer({bare});
  host.queue_dialog_answer({existing});  // confirmed in the dialog this time
  // The second answer is the final name itself, so nothing needs to be added and the path is
  // accepted although the file exists.
  EXPECT_EQ(run("choose_pdf_output", {{"defaultName", "output.pdf"}}).value, existing);
  // The queue is empty again, so this call is cancelled; it is made for its request, which must
  // carry an empty suffix because the default name has no extension.
  EXPECT_EQ(run("choose_pdf_output", {{"defaultName", "sin_extension"}}).value, Json());
  EXPECT_EQ(host.dialog_requests().back().default_suffix, "");
}

TEST_F(PickerCommands, RequiredArgumentsAreCheckedBeforeAnyDialog) {
  EXPECT_EQ(run("select_tool_files", {{"extensions", {"pdf"}}}).error(),
            "invalid args `filterName` for command `select_tool_files`: command select_tool_files missing required key filterName");
  EXPECT_EQ(run("choose_pdf_output").error(),
            "invalid args `defaultName` for command `choose_pdf_output`: command choose_pdf_output missing required key defaultName");
  // A refused call must not have opened a dialog first, or the user would pick a file for nothing.
  EXPECT_TRUE(host.dialog_requests().empty());
}

}  // namespace
}  // namespace lumanto
