// Every editor command over the PDF corpus: an answer or an error, never a
// crash or a hang, and the opened file never changes.
#include "pdf/editor/editor_fixture.h"
#include "pdf/tool_env.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// File i belongs to shard i % 4, so shard 1 takes files 1, 5, 9 and so on. The shards are separate
// tests that together cover the corpus once.
constexpr int kShards = 4;

class EditorCorpusTest : public testeditor::EditorTest, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(EditorCorpusTest, EveryCommandAnswersOrErrs) {
  auto files = testpdf::corpus_files();
  // A missing or half-copied corpus would otherwise pass with hardly anything tested.
  ASSERT_GE(files.size(), 100u);
  // Tesseract that writes nothing: the run goes through rendering, the
  // checks and the restore without recognising every page.
  testpdf::FakeTool tesseract(testpdf::ToolKind::Tesseract, "exit 0");
  std::size_t opened = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (static_cast<int>(i % kShards) != GetParam()) continue;
    const fs::path& file = files[i];
    const std::string original = testpdf::read_file(file);
    auto r = run("editor_open", {{"path", file.string()}});
    if (!r.ok) {
      EXPECT_FALSE(r.error().empty());
      // Messages name the user's file, never the session's copy.
      EXPECT_EQ(r.error().find("lm-edit-"), std::string::npos) << r.error();
      continue;
    }
    ++opened;
    const std::string id = r.value["session_id"];
    // A page count of 0 gives -1 here. That still works below, because an error is an accepted
    // reply.
    const int last = r.value["page_count"].get<int>() - 1;
    // Adds the session id and judges the reply: success and refusal both pass, while an unknown
    // command, a timeout, an empty error or one that reveals the session folder's name fails.
    auto answered = [&](const char* name, Json args) {
      args["sessionId"] = id;
      auto reply = run(name, args);
      EXPECT_TRUE(reply.handled);
      EXPECT_NE(reply.error(), "timed out") << name << " " << file.filename();
      if (!reply.ok) {
        EXPECT_FALSE(reply.error().empty()) << name << " " << file.filename();
        EXPECT_EQ(reply.error().find("lm-edit-"), std::string::npos) << name << " " << reply.error();
      }
      return reply;
    };
    answered("editor_render_page", {{"pageIndex", last}, {"scale", 0.5}});
    auto objs = answered("editor_text_objects", {{"pageIndex", 0}});
    answered("editor_page_scan_info", {{"pageIndex", last}});
    if (objs.ok && !objs.value.empty()) {
      // Id, mode and box go back just as the listing gave them, so the edit follows the direct or
      // the visual path the editor itself chose for this text.
      const Json& o = objs.value[0];
      answered("editor_apply_text_edit",
               {{"edit", {{"object_id", o["id"]}, {"page_index", 0}, {"mode", o["mode"]}, {"new_text", "Editado"},
                          {"x", o["x"]}, {"y", o["y"]}, {"width", o["width"]}, {"height", o["height"]},
                          {"font_size", o["font_size"]}, {"color_rgb", {0, 0, 0}}, {"cover_previous", true}}}});
    }
    answered("editor_add_text", {{"text", {{"page_index", last}, {"text", "Nota"}, {"x", 10}, {"y", 10},
                                           {"font_size", 9}, {"color_rgb", {1, 0, 0}}}}});
    answered("editor_add_shape", {{"shape", {{"page_index", 0}, {"x", 1}, {"y", 1}, {"width", 4}, {"height", 4},
                                             {"fill_rgb", {0, 0, 1}}}}});
    // last < 3 lets in documents of at most three pages, which bounds the time spent rendering.
    if (last < 3) answered("editor_run_ocr", {{"lang", "eng"}});
    answered("editor_save", {{"outputPath", (dir.path() / (file.stem().string() + "-out.pdf")).string()}});
    answered("editor_close", Json::object());
    // Compared after closing, so a write made by any of the commands, the close included, would
    // show.
    EXPECT_EQ(testpdf::read_file(file), original) << file.filename();
  }
  // Refusals skip the rest of the loop, so a shard in which no file opened would otherwise pass
  // without running one edit.
  EXPECT_GT(opened, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, EditorCorpusTest, ::testing::Range(0, kShards));
