// The video tools through the dispatcher with the machine's FFmpeg, on short
// clips made here, checked with ffprobe.
#include <gtest/gtest.h>

#include <fstream>

#include "core/settings.h"
#include "support/tool_job_run.h"
#include "core/path_rules.h"
#include "video/video.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// A clip of `seconds` at 160x120 with a sine sound, a key frame every half
// second (a stream-copy cut starts at one).
fs::path make_clip(const fs::path& dir, int seconds, const std::string& size = "160x120") {
  fs::path clip = dir / ("clip-" + std::to_string(seconds) + "-" + size + ".mp4");
  if (fs::exists(clip)) return clip;
  bool ok = false;
  testkit::run_program("/usr/bin/ffmpeg",
                       {"-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=duration=" + std::to_string(seconds) + ":size=" + size + ":rate=10", "-f", "lavfi",
                        "-i", "sine=duration=" + std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast",
                        "-g", "5", "-c:a", "aac",
                        "-shortest", clip.string()},
                       &ok);
  EXPECT_TRUE(ok);
  return clip;
}

std::string probe(const fs::path& file, const std::string& entries, const std::string& stream = "") {
  std::vector<std::string> args{"-v", "error"};
  if (!stream.empty()) args.insert(args.end(), {"-select_streams", stream});
  args.insert(args.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
  std::string out = testkit::run_program("/usr/bin/ffprobe", args);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

double duration_of(const fs::path& file) { return std::stod(probe(file, "format=duration")); }

class VideoToolsTest : public ::testing::Test {
 protected:
  Json run(const std::string& slug, const std::optional<fs::path>& input, const fs::path& output,
           std::optional<Json> options = Json::object()) {
    Json request = {{"slug", slug}, {"output_path", output.string()}};
    request["input_path"] = input ? Json(input->string()) : Json(nullptr);
    if (options) request["options"] = *options;
    return testkit::run_tool_job(f, "run_video_tool", request);
  }
  testkit::DispatchFixture f;
  testkit::TempDir dir;
};

}  // namespace

TEST_F(VideoToolsTest, RequestsThatDoNotReadRegisterNoJob) {
  struct Case {
    Json options;
    const char* why;
  };
  const Case cases[] = {
      {{{"crf", 300}}, "invalid value: integer `300`, expected u8"},
      {{{"crf", 23.5}}, "invalid type: floating point `23.5`, expected u8"},
      {{{"crf", -1}}, "invalid value: integer `-1`, expected u8"},
      {{{"url", nullptr}}, "invalid type: null, expected a string"},
      {{{"degrees", 2147483648ll}}, "invalid value: integer `2147483648`, expected i32"},
      {{{"burn_subs", "true"}}, "invalid type: string \"true\", expected a boolean"},
      {nullptr, "invalid type: null, expected struct VideoToolOptions"},
  };
  for (const auto& c : cases) {
    Json request = {{"slug", "rotate-video"}, {"output_path", "/tmp/x.mp4"}, {"options", c.options}};
    auto r = f.run("run_video_tool", Json({{"request", request}}));
    ASSERT_FALSE(r.ok) << c.why;
    EXPECT_EQ(r.error(), std::string("invalid args `request` for command `run_video_tool`: ") + c.why);
  }
  auto r = f.run("run_video_tool", Json({{"request", {{"slug", "trim-video"}}}}));
  EXPECT_EQ(r.error(), "invalid args `request` for command `run_video_tool`: missing field `output_path`");
  EXPECT_TRUE(f.state.tool_jobs->active_tool_jobs().empty());
}

TEST_F(VideoToolsTest, TrimGivesTheAskedLengthAndReportsItsSteps) {
  fs::path clip = make_clip(dir.path(), 6);
  auto r = f.run("run_video_tool", Json({{"request",
                                          {{"slug", "trim-video"},
                                           {"input_path", clip.string()},
                                           {"output_path", (dir.path() / "cut//./part.mov").string()},
                                           {"options", {{"start", " 00:00:01 "}, {"end", "00:00:03"}}}}}}));
  ASSERT_TRUE(r.ok) << r.error();
  auto events = testkit::wait_job_end(f.host, r.value["job_id"]);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["progress"], 10);
  EXPECT_EQ(events[0]["message"], "Preparando…");
  EXPECT_EQ(events[1]["progress"], 40);
  EXPECT_EQ(events[1]["message"], "Ejecutando trim-video…");
  ASSERT_EQ(events[2]["status"], "completed") << events[2].dump();
  fs::path out = dir.path() / "cut/part.mp4";
  EXPECT_EQ(events[2]["output_paths"], Json::array({out.string()}));
  EXPECT_NEAR(duration_of(out), 2.0, 0.6);
  // Only an end: the clip runs from the start to it.
  auto only_end = run("trim-video", clip, dir.path() / "head.mp4", Json({{"end", "00:00:02"}}));
  ASSERT_EQ(only_end["status"], "completed") << only_end.dump();
  EXPECT_NEAR(duration_of(dir.path() / "head.mp4"), 2.0, 0.6);
  auto none = run("trim-video", clip, dir.path() / "none.mp4", Json({{"start", "  "}}));
  EXPECT_EQ(none["error"], "Validation: Indica inicio y/o fin del corte (ej. 00:00:05)");
}

TEST_F(VideoToolsTest, RotateCompressAndConvertWriteWhatFfprobeReads) {
  fs::path clip = make_clip(dir.path(), 2);
  auto rotated = run("rotate-video", clip, dir.path() / "r.mov");  // options {}: 90 degrees
  ASSERT_EQ(rotated["status"], "completed") << rotated.dump();
  EXPECT_EQ(probe(dir.path() / "r.mp4", "stream=width,height", "v:0"), "120\n160");
  auto minus = run("rotate-video", clip, dir.path() / "m.mp4", Json({{"degrees", -90}}));
  ASSERT_EQ(minus["status"], "completed");
  EXPECT_EQ(probe(dir.path() / "m.mp4", "stream=width,height", "v:0"), "120\n160");

  auto compressed = run("compress-video", clip, dir.path() / "small", Json({{"crf", 10}}));
  ASSERT_EQ(compressed["status"], "completed") << compressed.dump();
  EXPECT_EQ(probe(dir.path() / "small.mp4", "stream=codec_name", "v:0"), "h264");

  auto webm = run("convert-video", clip, dir.path() / "c.mp4", Json({{"format", " WebM "}}));
  ASSERT_EQ(webm["status"], "completed") << webm.dump();
  EXPECT_EQ(webm["output_paths"], Json::array({(dir.path() / "c.webm").string()}));
  EXPECT_EQ(probe(dir.path() / "c.webm", "stream=codec_name", "v:0"), "vp9");

  struct Refused {
    const char* slug;
    Json options;
    const char* error;
  };
  const Refused refused[] = {
      {"rotate-video", {{"degrees", 45}}, "Validation: Ángulo inválido (usa 90, 180 o 270)"},
      {"convert-video", {{"format", "mov"}}, "Validation: Formato no soportado: mov"},
  };
  for (const auto& c : refused) {
    auto end = run(c.slug, clip, dir.path() / "refused.mp4", c.options);
    EXPECT_EQ(end["status"], "failed");
    EXPECT_EQ(end["error"], c.error);
  }
  // Without "options" every value is zero: no angle is a valid one.
  auto zero = run("rotate-video", clip, dir.path() / "z.mp4", std::nullopt);
  EXPECT_EQ(zero["error"], "Validation: Ángulo inválido (usa 90, 180 o 270)");
  EXPECT_FALSE(fs::exists(dir.path() / "refused.mp4"));
}

TEST_F(VideoToolsTest, SubtitlesBurnInWhateverTheFileIsCalledOrGoInAsATrack) {
  fs::path clip = make_clip(dir.path(), 2);
  // A name that would be filter syntax if it reached the filter graph.
  fs::path srt = dir.path() / "x',drawbox,null='y.srt";
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,500\nHola\n";
  auto burned = run("add-subtitles", clip, dir.path() / "burned.mkv", Json({{"subtitle_path", srt.string()}}));
  ASSERT_EQ(burned["status"], "completed") << burned.dump();
  EXPECT_EQ(probe(dir.path() / "burned.mp4", "stream=codec_type"), "video\naudio");
  auto muxed = run("add-subtitles", clip, dir.path() / "muxed.mp4",
                   Json({{"subtitle_path", srt.string()}, {"burn_subs", false}}));
  ASSERT_EQ(muxed["status"], "completed") << muxed.dump();
  EXPECT_EQ(probe(dir.path() / "muxed.mp4", "stream=codec_name", "s:0"), "mov_text");
  auto missing = run("add-subtitles", clip, dir.path() / "no.mp4", Json({{"subtitle_path", "  "}}));
  EXPECT_EQ(missing["error"], "Validation: Selecciona un archivo de subtítulos .srt");
}

TEST_F(VideoToolsTest, FramesGoToANewFolderOrTheNamedOne) {
  fs::path clip = make_clip(dir.path(), 2);
  auto beside = run("extract-frames", clip, dir.path() / "shots.jpg", Json({{"fps", 2}}));
  ASSERT_EQ(beside["status"], "completed") << beside.dump();
  ASSERT_GE(beside["output_paths"].size(), 3u);
  fs::path first = beside["output_paths"][0].get<std::string>();
  EXPECT_TRUE(first.parent_path().filename().string().starts_with("frames-"));
  EXPECT_EQ(first.filename(), "frame_0001.jpg");
  // A "%" in the folder is a plain character, not part of the number pattern.
  fs::path named = dir.path() / "100% fotos";
  fs::create_directories(named);
  std::ofstream(named / "a-note.txt") << "x";
  auto inside = run("extract-frames", clip, named, Json({{"fps", 1}}));
  ASSERT_EQ(inside["status"], "completed") << inside.dump();
  std::vector<std::string> names;
  for (const auto& p : inside["output_paths"]) names.push_back(fs::path(p.get<std::string>()).filename());
  EXPECT_EQ(names.front(), "a-note.txt");
  EXPECT_EQ(names.back(), "frame_0002.jpg");
}

TEST_F(VideoToolsTest, BadInputsFailTheJobAndLoseNothing) {
  fs::path clip = make_clip(dir.path(), 1);
  auto size_before = fs::file_size(clip);
  struct Case {
    std::string slug;
    std::optional<fs::path> input;
    fs::path output;
    std::string error;
  };
  const Case cases[] = {
      {"cut-video", clip, dir.path() / "made/x.mp4", "Validation: Herramienta de video desconocida: cut-video"},
      {"Trim-video", clip, dir.path() / "x.mp4", "Validation: Herramienta de video desconocida: Trim-video"},
      {"rotate-video", std::nullopt, dir.path() / "x.mp4", "Validation: Selecciona un video"},
      {"rotate-video", fs::path("   "), dir.path() / "x.mp4", "Validation: Selecciona un video"},
      {"rotate-video", dir.path(), dir.path() / "x.mp4", "Validation: No se encontró el video: " + dir.path().string()},
      {"compress-video", clip, clip, "Validation: La salida no puede ser el mismo archivo que la entrada"},
      {"rotate-video", clip, dir.path() / "./" / clip.filename(),
       "Validation: La salida no puede ser el mismo archivo que la entrada"},
  };
  for (const auto& c : cases) {
    auto end = run(c.slug, c.input, c.output);
    EXPECT_EQ(end["status"], "failed") << c.slug;
    EXPECT_EQ(end["progress"], 100);
    EXPECT_EQ(end["message"], "Error");
    EXPECT_EQ(end["error"], c.error) << c.slug;
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "made"));
  EXPECT_EQ(fs::file_size(clip), size_before);
}

TEST_F(VideoToolsTest, ACancelEndsTheRunningFfmpegAndTheJob) {
  fs::path clip = make_clip(dir.path(), 40, "640x360");
  auto r = f.run("run_video_tool", Json({{"request",
                                          {{"slug", "compress-video"},
                                           {"input_path", clip.string()},
                                           {"output_path", (dir.path() / "slow.mp4").string()},
                                           {"options", Json::object()}}}}));
  ASSERT_TRUE(r.ok);
  std::string id = r.value["job_id"];
  ASSERT_TRUE(f.host.wait_for(core::kJobProgressEvent, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(f.run("cancel_pdf_job", Json({{"jobId", id}})).ok);
  auto events = testkit::wait_job_end(f.host, id, 30);
  EXPECT_EQ(events.back()["status"], "cancelled");
  EXPECT_EQ(events.back()["message"], "Cancelado");
  EXPECT_FALSE(fs::exists(dir.path() / "slow.mp4"));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".lm-")) << e.path();
}

TEST(VideoRules, ArgumentPieces) {
  EXPECT_EQ(*video::rotation_filter(180), "transpose=1,transpose=1");
  EXPECT_EQ(*video::rotation_filter(-270), "transpose=1");
  EXPECT_EQ(*video::rotation_filter(270), "transpose=2");
  EXPECT_FALSE(video::rotation_filter(0));
  for (auto [in, out] : {std::pair{10, 18}, {40, 35}, {28, 28}, {0, 18}, {255, 35}})
    EXPECT_EQ(video::compression_crf(static_cast<std::uint8_t>(in)), out) << in;
  for (auto [in, out] : {std::pair{1.0f, "1"}, {0.1f, "0.1"}, {2.5f, "2.5"}, {30.0f, "30"}})
    EXPECT_EQ(video::rate_text(in), out);
  for (auto [in, out] : {std::pair{"/v/clip.mov", "/v/clip.mp4"}, {"/v/clip", "/v/clip.mp4"},
                         {"/v/a.b.c", "/v/a.b.mp4"}, {"/v/.hidden", "/v/.hidden.mp4"}})
    EXPECT_EQ(core::with_extension(in, "mp4"), out);
  EXPECT_EQ(video::rebuild_path("/videos//out/./clip.mp4/"), "/videos/out/clip.mp4");
}
