// The video tools through the dispatcher with the machine's FFmpeg, on short
// clips made here, checked with ffprobe.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "core/atomic_file.h"
#include "core/folders.h"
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
  // The name carries length and size, so a second call with the same values in the same folder
  // reuses the clip.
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
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
  // returns a path can't do.
  EXPECT_TRUE(ok);
  return clip;
}

// Gives the bare values of the asked entries, one on each line, so width and height of a 120x160
// video read "120\n160". An empty `stream` asks about every stream, which is how the subtitle test
// sees "video\naudio".
std::string probe(const fs::path& file, const std::string& entries, const std::string& stream = "") {
  std::vector<std::string> args{"-v", "error"};
  if (!stream.empty()) args.insert(args.end(), {"-select_streams", stream});
  args.insert(args.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
  // ffprobe ends its output with a line break, which is cut off so that results compare equal to
  // plain text.
  std::string out = testkit::run_program("/usr/bin/ffprobe", args);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// `std::stod` throws when ffprobe printed no number, so an unreadable output fails the test
// instead of counting as zero seconds.
double duration_of(const fs::path& file) { return std::stod(probe(file, "format=duration")); }

// Runs a tool as a job through the dispatcher and gives back the event that ended it, with its
// status, error and output paths. Each test gets its own dispatcher state and temporary folder.
class VideoToolsTest : public ::testing::Test {
 protected:
  Json run(const std::string& slug, const std::optional<fs::path>& input, const fs::path& output,
           std::optional<Json> options = Json::object()) {
    Json request = {{"slug", slug}, {"output_path", output.string()}};
    // A missing input is sent as an explicit null, while missing options leave the field out
    // altogether. The two defaults differ: `{}` rotates by 90 degrees, but no "options" field
    // means zero degrees, which is refused.
    request["input_path"] = input ? Json(input->string()) : Json(nullptr);
    if (options) request["options"] = *options;
    return testkit::run_tool_job(f, "run_video_tool", request);
  }
  testkit::DispatchFixture f;
  testkit::TempDir dir;
};

}  // namespace

// A request whose fields have the wrong type or range is refused while its arguments are read, so
// the call itself fails and no job starts. Wrong values of the right type, such as an angle of 45,
// fail later inside the job.
TEST_F(VideoToolsTest, RequestsThatDoNotReadRegisterNoJob) {
  struct Case {
    Json options;
    const char* why;
  };
  // The numbers sit outside their types: a u8 ends at 255, and 2147483648 is one more than the
  // largest i32. The fraction and the quoted "true" show that nothing is converted quietly.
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
  // Checked after all the refusals, so a job left behind by one of them would show here.
  EXPECT_TRUE(f.state.tool_jobs->active_tool_jobs().empty());
}

TEST_F(VideoToolsTest, TrimGivesTheAskedLengthAndReportsItsSteps) {
  fs::path clip = make_clip(dir.path(), 6);
  // The output lies in a folder that doesn't exist yet, is written with "//./" and ends in .mov.
  // The job makes the folder, tidies the path and reports cut/part.mp4.
  auto r = f.run("run_video_tool", Json({{"request",
                                          {{"slug", "trim-video"},
                                           {"input_path", clip.string()},
                                           {"output_path", (dir.path() / "cut//./part.mov").string()},
                                           {"options", {{"start", " 00:00:01 "}, {"end", "00:00:03"}}}}}}));
  ASSERT_TRUE(r.ok) << r.error();
  auto events = testkit::wait_job_end(f.host, r.value["job_id"]);
  // Exactly three events: 10 while preparing, 40 when the tool starts, and the one that ends the
  // job.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["progress"], 10);
  EXPECT_EQ(events[0]["message"], "Preparando…");
  EXPECT_EQ(events[1]["progress"], 40);
  EXPECT_EQ(events[1]["message"], "Ejecutando trim-video…");
  ASSERT_EQ(events[2]["status"], "completed") << events[2].dump();
  fs::path out = dir.path() / "cut/part.mp4";
  EXPECT_EQ(events[2]["output_paths"], Json::array({out.string()}));
  // 0.6 s leaves room for one key frame interval of 0.5 s plus one frame of 0.1 s.
  EXPECT_NEAR(duration_of(out), 2.0, 0.6);
  // Only an end: the clip runs from the start to it.
  auto only_end = run("trim-video", clip, dir.path() / "head.mp4", Json({{"end", "00:00:02"}}));
  ASSERT_EQ(only_end["status"], "completed") << only_end.dump();
  EXPECT_NEAR(duration_of(dir.path() / "head.mp4"), 2.0, 0.6);
  // A start of blanks counts as not given, so with no end either there is nothing to cut.
  auto none = run("trim-video", clip, dir.path() / "none.mp4", Json({{"start", "  "}}));
  EXPECT_EQ(none["error"], "Validation: Indica inicio y/o fin del corte (ej. 00:00:05)");
}

TEST_F(VideoToolsTest, RotateCompressAndConvertWriteWhatFfprobeReads) {
  fs::path clip = make_clip(dir.path(), 2);
  auto rotated = run("rotate-video", clip, dir.path() / "r.mov");  // options {}: 90 degrees
  ASSERT_EQ(rotated["status"], "completed") << rotated.dump();
  // A quarter turn swaps the sides, 160x120 to 120x160. The .mov that was asked for has become
  // .mp4.
  EXPECT_EQ(probe(dir.path() / "r.mp4", "stream=width,height", "v:0"), "120\n160");
  auto minus = run("rotate-video", clip, dir.path() / "m.mp4", Json({{"degrees", -90}}));
  ASSERT_EQ(minus["status"], "completed");
  // The size shows a quarter turn but not its direction; that is covered by the filter texts in
  // `ArgumentPieces`.
  EXPECT_EQ(probe(dir.path() / "m.mp4", "stream=width,height", "v:0"), "120\n160");

  // An output without an extension gets .mp4. The crf of 10 is accepted and raised to 18, as
  // `compression_crf` does in `ArgumentPieces`.
  auto compressed = run("compress-video", clip, dir.path() / "small", Json({{"crf", 10}}));
  ASSERT_EQ(compressed["status"], "completed") << compressed.dump();
  EXPECT_EQ(probe(dir.path() / "small.mp4", "stream=codec_name", "v:0"), "h264");

  // The format is trimmed and its case ignored, and it decides the extension over the .mp4 in the
  // output path.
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
  // The quote in the name could close a quoted file name in the graph, and the commas could then
  // start filters of their own. The text ends at 1.5 s, inside the two-second clip.
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,500\nHola\n";
  // `burn_subs` is left out here, and the result shows that burning in is the default.
  auto burned = run("add-subtitles", clip, dir.path() / "burned.mkv", Json({{"subtitle_path", srt.string()}}));
  ASSERT_EQ(burned["status"], "completed") << burned.dump();
  // Only two streams: burned subtitles are part of the pictures, so there is no subtitle track.
  EXPECT_EQ(probe(dir.path() / "burned.mp4", "stream=codec_type"), "video\naudio");
  auto muxed = run("add-subtitles", clip, dir.path() / "muxed.mp4",
                   Json({{"subtitle_path", srt.string()}, {"burn_subs", false}}));
  ASSERT_EQ(muxed["status"], "completed") << muxed.dump();
  // MP4 holds text subtitles as mov_text, so the .srt must have been converted and not just
  // copied.
  EXPECT_EQ(probe(dir.path() / "muxed.mp4", "stream=codec_name", "s:0"), "mov_text");
  auto missing = run("add-subtitles", clip, dir.path() / "no.mp4", Json({{"subtitle_path", "  "}}));
  EXPECT_EQ(missing["error"], "Validation: Selecciona un archivo de subtítulos .srt");
}

TEST_F(VideoToolsTest, FramesGoToANewFolderOrTheNamedOne) {
  fs::path clip = make_clip(dir.path(), 2);
  // shots.jpg isn't an existing folder, so the frames go to a new "frames-" folder. Two seconds at
  // 2 a second should give about four; three is enough here, so that rounding at the end of the
  // clip doesn't matter.
  auto beside = run("extract-frames", clip, dir.path() / "shots.jpg", Json({{"fps", 2}}));
  ASSERT_EQ(beside["status"], "completed") << beside.dump();
  ASSERT_GE(beside["output_paths"].size(), 3u);
  fs::path first = beside["output_paths"][0].get<std::string>();
  EXPECT_TRUE(first.parent_path().filename().string().starts_with("frames-"));
  EXPECT_EQ(first.filename(), "frame_0001.jpg");
  // A "%" in the folder is a plain character, not part of the number pattern.
  fs::path named = dir.path() / "100% fotos";
  fs::create_directories(named);
  // "a-note.txt" sorts before "frame_0001.jpg", so a result made by listing the folder would have
  // it first.
  std::ofstream(named / "a-note.txt") << "x";
  auto inside = run("extract-frames", clip, named, Json({{"fps", 1}}));
  ASSERT_EQ(inside["status"], "completed") << inside.dump();
  std::vector<std::string> names;
  for (const auto& p : inside["output_paths"]) names.push_back(fs::path(p.get<std::string>()).filename());
  // Only the frames of this run are its result, never the folder's own files.
  EXPECT_EQ(names, (std::vector<std::string>{"frame_0001.jpg", "frame_0002.jpg"}));
  EXPECT_EQ(core::read_whole_file(named / "a-note.txt").value_or(""), "x");
}

TEST_F(VideoToolsTest, BadInputsFailTheJobAndLoseNothing) {
  fs::path clip = make_clip(dir.path(), 1);
  // Compared at the end, because two of the cases name the clip itself as the output and would cut
  // it short if FFmpeg were started on them.
  auto size_before = fs::file_size(clip);
  struct Case {
    std::string slug;
    std::optional<fs::path> input;
    fs::path output;
    std::string error;
  };
  // The slug must match by case. The last case reaches the clip through "./", so comparing the two
  // paths as plain text would miss that they are the same file.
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
  // The first case has an unknown slug, yet its output folder is there: the folder is made before
  // the slug is looked at.
  EXPECT_TRUE(fs::is_directory(dir.path() / "made"));
  EXPECT_EQ(fs::file_size(clip), size_before);
}

TEST_F(VideoToolsTest, ACancelEndsTheRunningFfmpegAndTheJob) {
  // Forty seconds at 640x360 give FFmpeg enough work to be still running when the cancel arrives.
  fs::path clip = make_clip(dir.path(), 40, "640x360");
  auto r = f.run("run_video_tool", Json({{"request",
                                          {{"slug", "compress-video"},
                                           {"input_path", clip.string()},
                                           {"output_path", (dir.path() / "slow.mp4").string()},
                                           {"options", Json::object()}}}}));
  ASSERT_TRUE(r.ok);
  std::string id = r.value["job_id"];
  // The second progress event is the one at 40, sent when the tool is about to run.
  ASSERT_TRUE(f.host.wait_for(core::kJobProgressEvent, 2));
  // FFmpeg runs once its output in the scratch folder is there.
  auto local = core::local_data_dir();
  ASSERT_TRUE(local);
  // FFmpeg and the job change the folder during the walk, so errors go to `ec` and do not throw. A
  // walk that fails counts as "not yet" and is tried again.
  auto writing = [&] {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(*local / "scratch", ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec)) return true;
    return false;
  };
  // At most 1000 waits of 10 ms, about ten seconds, before the test gives up.
  for (int i = 0; i < 1000 && !writing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(writing());
  // Video jobs are cancelled by the same command as PDF jobs. It takes the id as "jobId", though
  // the reply that started the job calls it "job_id".
  ASSERT_TRUE(f.run("cancel_pdf_job", Json({{"jobId", id}})).ok);
  auto events = testkit::wait_job_end(f.host, id, 30);
  EXPECT_EQ(events.back()["status"], "cancelled");
  EXPECT_EQ(events.back()["message"], "Cancelado");
  EXPECT_FALSE(fs::exists(dir.path() / "slow.mp4"));
  // No temporary file with the ".lm-" prefix may stay beside the output that was never finished.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".lm-")) << e.path();
}

TEST(VideoRules, ArgumentPieces) {
  // FFmpeg's transpose=1 is a quarter turn clockwise and transpose=2 one the other way. So 180 is
  // two turns, and -270 is the same as 90.
  EXPECT_EQ(*video::rotation_filter(180), "transpose=1,transpose=1");
  EXPECT_EQ(*video::rotation_filter(-270), "transpose=1");
  EXPECT_EQ(*video::rotation_filter(270), "transpose=2");
  EXPECT_FALSE(video::rotation_filter(0));
  // The value is held between 18 and 35: 10 and 0 rise to 18, 40 and 255 fall to 35, and 28 stays.
  for (auto [in, out] : {std::pair{10, 18}, {40, 35}, {28, 28}, {0, 18}, {255, 35}})
    EXPECT_EQ(video::compression_crf(static_cast<std::uint8_t>(in)), out) << in;
  // 0.1f isn't exactly 0.1, so widening it to a double and printing every digit would give
  // 0.100000001…; the text has to be the short form.
  for (auto [in, out] : {std::pair{1.0f, "1"}, {0.1f, "0.1"}, {2.5f, "2.5"}, {30.0f, "30"}})
    EXPECT_EQ(video::rate_text(in), out);
  // Only the last extension is replaced, and a leading dot doesn't start one: ".hidden" gains .mp4
  // and keeps its name.
  for (auto [in, out] : {std::pair{"/v/clip.mov", "/v/clip.mp4"}, {"/v/clip", "/v/clip.mp4"},
                         {"/v/a.b.c", "/v/a.b.mp4"}, {"/v/.hidden", "/v/.hidden.mp4"}})
    EXPECT_EQ(core::with_extension(in, "mp4"), out);
  EXPECT_EQ(video::rebuild_path("/videos//out/./clip.mp4/"), "/videos/out/clip.mp4");
}

namespace {

// A file that can't be opened reads as an empty string, so comparing with the expected text also
// shows that the file is still there.
std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a folder holds, by name, links marked with "->".
std::vector<std::string> listing(const fs::path& folder) {
  // Directory order isn't specified, so the names are sorted before they are compared.
  // `is_symlink` looks at the entry itself, so a link is marked even when its target is missing.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string() + (e.is_symlink() ? " ->" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

// Two frames 100,000 s apart in a file of about 1.5 KB.
fs::path make_gap_clip(const fs::path& dir) {
  fs::path clip = dir / "gap.mp4";
  bool ok = false;
  // `setpts` puts frame N at N*100000 seconds, so the two frames land at 0 and 100,000. The
  // passthrough mode keeps FFmpeg from filling the gap with repeated frames.
  testkit::run_program("/usr/bin/ffmpeg",
                       {"-v", "error", "-y", "-f", "lavfi", "-i", "color=size=16x16:rate=1:duration=2", "-vf",
                        "setpts=N*100000/TB", "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast",
                        clip.string()},
                       &ok);
  EXPECT_TRUE(ok);
  return clip;
}

// An FFmpeg stand-in that writes `frames` files into its output pattern and
// exits with `code`; ffprobe beside it is the real one.
void use_frame_writer(const fs::path& bin, int frames, int code) {
  // May be called again with the same folder: the script is rewritten each time, and the ffprobe
  // link is made only once, since making it again would throw.
  fs::create_directories(bin);
  // The last argument is the output pattern, and Python's `%` puts the number in as FFmpeg would.
  // With `frames` at 0 the range is empty and nothing is written.
  std::ofstream(bin / "ffmpeg") << "#!/usr/bin/python3\n"
                                   "import sys\n"
                                   "pattern = sys.argv[-1]\n"
                                   "for n in range(1, " << frames << " + 1):\n"
                                   "    open(pattern % n, 'wb').write(b'frame')\n"
                                   "sys.exit(" << code << ")\n";
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  if (!fs::exists(bin / "ffprobe")) fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
  core::AppSettings settings;
  settings.ffmpeg_path = (bin / "ffmpeg").string();
  // A failure here leaves only this helper, not the test that called it.
  ASSERT_TRUE(core::save_app_settings(settings));
}

}  // namespace

TEST_F(VideoToolsTest, FramesNeverGoThroughALinkNorOverAFile) {
  // Three seconds at one frame a second give three frames, and the first two of their names are
  // taken below, one by a link and one by a file.
  fs::path clip = make_clip(dir.path(), 3);
  fs::path folder = dir.path() / "F";
  fs::create_directories(folder);
  fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "victim";
  fs::create_symlink(victim, folder / "frame_0001.jpg");
  std::ofstream(folder / "frame_0002.jpg") << "mine";

  auto end = run("extract-frames", clip, folder, Json({{"fps", 1}}));
  ASSERT_EQ(end["status"], "completed") << end.dump();
  EXPECT_EQ(contents(victim), "victim");
  EXPECT_EQ(contents(folder / "frame_0002.jpg"), "mine");
  // Both taken names stay as they were and their frames get " (2)", while the free third name is
  // used as it is.
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"frame_0001 (2).jpg", "frame_0001.jpg ->",
                                                       "frame_0002 (2).jpg", "frame_0002.jpg", "frame_0003.jpg"}));
  // Only the frames this run published are reported: every one a JPEG.
  std::vector<std::string> reported;
  for (const auto& p : end["output_paths"]) reported.push_back(fs::path(p.get<std::string>()).filename());
  EXPECT_EQ(reported, (std::vector<std::string>{"frame_0001 (2).jpg", "frame_0002 (2).jpg", "frame_0003.jpg"}));
  // FF D8 are the two bytes that open a JPEG.
  EXPECT_EQ(contents(folder / "frame_0003.jpg").substr(0, 2), "\xFF\xD8");
}

TEST_F(VideoToolsTest, AFramesFolderThatIsNoFolderIsNamed) {
  fs::path clip = make_clip(dir.path(), 1);
  // The target is never made, so the link leads nowhere. Writing through it could create "gone",
  // which is checked below.
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  std::ofstream(dir.path() / "plain") << "mine";
  fs::create_directories(dir.path() / "real");
  fs::create_symlink(dir.path() / "real", dir.path() / "to-real");
  struct Case {
    const char* name;
    std::string error;
  };
  // Both errors name the path as it was asked for, not the target of the link.
  const Case cases[] = {
      {"dangling", "Validation: La carpeta de los frames es un enlace que no lleva a ninguna carpeta: " +
                       (dir.path() / "dangling").string()},
      {"plain", "Validation: La ruta de los frames no es una carpeta: " + (dir.path() / "plain").string()},
  };
  for (const auto& c : cases) {
    auto end = run("extract-frames", clip, dir.path() / c.name, Json({{"fps", 1}}));
    EXPECT_EQ(end["error"], c.error) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
  EXPECT_EQ(contents(dir.path() / "plain"), "mine");
  // A link to a folder is the folder.
  auto end = run("extract-frames", clip, dir.path() / "to-real", Json({{"fps", 1}}));
  ASSERT_EQ(end["status"], "completed") << end.dump();
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "real" / "frame_0001.jpg"));
}

TEST_F(VideoToolsTest, FramesAreBoundedAndAFailedRunLeavesNone) {
  fs::path gap = make_gap_clip(dir.path());
  // The file is tiny though its length is huge, so only the length can give away the number of
  // frames.
  ASSERT_LT(fs::file_size(gap), 4096u);
  const std::string too_many =
      "Validation: Demasiados frames: el video daría más de 10000 (usa menos frames por segundo o recorta el video)";
  // The length says too many: refused before anything is made.
  auto refused = run("extract-frames", gap, dir.path() / "shots.jpg", Json({{"fps", 1}}));
  EXPECT_EQ(refused["error"], too_many);

  fs::path clip = make_clip(dir.path(), 1);
  struct Case {
    const char* name;
    int frames;
    int code;
    std::string error;
  };
  // The clip lasts one second, so the check by length lets all three start. 10001 is one over the
  // limit with a clean exit code, so the files themselves have to be counted. Zero frames is a
  // failure even though the program reports success.
  const Case cases[] = {
      {"FFmpeg fails halfway", 3, 1, "FFmpeg falló. Revisa el archivo de entrada y los parámetros."},
      {"more frames than the length gave", 10001, 0, too_many},
      {"no frame at all", 0, 0, "No se extrajo ningún frame"},
  };
  for (const auto& c : cases) {
    use_frame_writer(dir.path() / "bin", c.frames, c.code);
    fs::path folder = dir.path() / "out" / c.name;
    fs::create_directories(folder);
    auto end = run("extract-frames", clip, folder, Json({{"fps", 1}}));
    EXPECT_EQ(end["status"], "failed") << c.name;
    EXPECT_EQ(end["error"], c.error) << c.name;
    // The three frames written before the failure, and the 10001 of the second case, must not
    // reach the folder that was asked for.
    EXPECT_TRUE(listing(folder).empty()) << c.name;
  }
  // Only the input, the stand-in's folder and the outputs' folders: no frames folder.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"bin", "clip-1-160x120.mp4", "gap.mp4", "out"}));
}

TEST_F(VideoToolsTest, CutTimesOutsideTheVideoAreRefused) {
  // Pictures only, so that the length is three seconds exactly.
  fs::path clip = dir.path() / "three.mp4";
  ASSERT_TRUE(testkit::make_picture_clip(clip, 3));
  // Exact on purpose: the cases below lie right on the limit, where a length of 3.02 would let a
  // start of 00:00:03 pass.
  ASSERT_EQ(duration_of(clip), 3.0);
  struct Case {
    const char* start;
    const char* end;
    std::string error;
  };
  // The start is checked before the end, so "-5" to "-1" complains about the start. A start equal
  // to the length is outside, and so is an end of 0, since neither leaves anything to keep. The
  // message repeats the time as it was typed.
  const Case cases[] = {
      {"-5", "-1", "El inicio del corte (-5) queda fuera del video, que dura 00:00:03"},
      {"99999", "", "El inicio del corte (99999) queda fuera del video, que dura 00:00:03"},
      {"00:00:03", "", "El inicio del corte (00:00:03) queda fuera del video, que dura 00:00:03"},
      {"", "-1", "El fin del corte (-1) queda fuera del video, que dura 00:00:03"},
      {"", "0", "El fin del corte (0) queda fuera del video, que dura 00:00:03"},
      {"1", "00:01:00", "El fin del corte (00:01:00) queda fuera del video, que dura 00:00:03"},
      {"00:00:02", "00:00:01.5", "El fin del corte debe ir después del inicio"},
      {"5s", "", "Tiempo no válido: 5s (ej. 00:00:05)"},
      {"", "00:61", "Tiempo no válido: 00:61 (ej. 00:00:05)"},
  };
  for (const auto& c : cases) {
    auto end = run("trim-video", clip, dir.path() / "cut.mp4", Json({{"start", c.start}, {"end", c.end}}));
    EXPECT_EQ(end["status"], "failed") << c.start << " " << c.end;
    EXPECT_EQ(end["error"], "Validation: " + c.error);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "cut.mp4"));
  // The whole clip, its end as the interface rounds it, is inside.
  auto whole = run("trim-video", clip, dir.path() / "cut.mp4", Json({{"start", "0"}, {"end", "00:00:03.000"}}));
  ASSERT_EQ(whole["status"], "completed") << whole.dump();
  EXPECT_NEAR(duration_of(dir.path() / "cut.mp4"), 3.0, 0.6);
}

TEST_F(VideoToolsTest, AChangedNameTakesAFreeOneAndAChosenOneIsReplaced) {
  fs::path clip = make_clip(dir.path(), 2);
  std::ofstream(dir.path() / "notes.mp4") << "keep";
  // The .txt turns into .mp4, a name the request didn't contain. The file already there is
  // therefore kept and the result goes to "notes (2).mp4".
  auto swapped = run("trim-video", clip, dir.path() / "notes.txt", Json({{"end", "1"}}));
  ASSERT_EQ(swapped["status"], "completed") << swapped.dump();
  EXPECT_EQ(swapped["output_paths"], Json::array({(dir.path() / "notes (2).mp4").string()}));
  EXPECT_EQ(contents(dir.path() / "notes.mp4"), "keep");
  EXPECT_NEAR(duration_of(dir.path() / "notes (2).mp4"), 1.0, 0.6);

  // A chosen name is replaced by a rename: a link there is replaced, never written through.
  fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "victim";
  fs::create_symlink(victim, dir.path() / "chosen.mp4");
  std::ofstream(dir.path() / "old.mp4") << "old";
  // Here the output keeps the name that was asked for, so what stands there is replaced, with no "
  // (2)". The size shows that the new file is the rotated video.
  for (const char* name : {"chosen.mp4", "old.mp4"}) {
    auto end = run("rotate-video", clip, dir.path() / name);
    ASSERT_EQ(end["status"], "completed") << end.dump();
    EXPECT_EQ(end["output_paths"], Json::array({(dir.path() / name).string()}));
    EXPECT_FALSE(fs::is_symlink(dir.path() / name));
    EXPECT_EQ(probe(dir.path() / name, "stream=width,height", "v:0"), "120\n160");
  }
  EXPECT_EQ(contents(victim), "victim");
}

TEST_F(VideoToolsTest, ALargeSubtitleFileIsRefusedBeforeItIsCopied) {
  fs::path clip = make_clip(dir.path(), 1);
  fs::path srt = dir.path() / "huge.srt";
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,000\nHola\n";
  // 1 GiB, far over the 5 MB limit, though only its first few bytes hold text.
  fs::resize_file(srt, 1ull << 30);  // sparse: no disk is used
  auto temp = core::app_temp_dir();
  ASSERT_TRUE(temp);
  // Both ways of adding subtitles have to refuse the file, burning it in and adding it as a track.
  for (bool burn : {true, false}) {
    auto end = run("add-subtitles", clip, dir.path() / "subs.mp4",
                   Json({{"subtitle_path", srt.string()}, {"burn_subs", burn}}));
    EXPECT_EQ(end["error"], "Validation: El archivo de subtítulos es demasiado grande (máximo 5 MB)") << burn;
  }
  // A leftover "vid-" entry would mean that work had begun before the size was checked.
  for (const auto& e : fs::directory_iterator(*temp)) EXPECT_FALSE(e.path().filename().string().starts_with("vid-"));
  EXPECT_FALSE(fs::exists(dir.path() / "subs.mp4"));
}

TEST(VideoRules, CutTimes) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // "01:02:03.5" is 3600 + 120 + 3.5 = 3723.5. Hours may pass 24, as in 100:00:00, but seconds
  // after a colon must stay under 60. Negative times are read here and refused later, once the
  // video's length is known. `{}` stands for text that isn't a time.
  const Case cases[] = {
      {"5", 5},          {" 00:00:05 ", 5}, {"01:02:03.5", 3723.5}, {"1:05", 65},   {"12.25", 12.25},
      {"-5", -5},        {"-00:00:01", -1}, {"100:00:00", 360000},  {"", {}},       {"abc", {}},
      {"00:60", {}},     {"00:05:", {}},    {"1:2:3:4", {}},        {"5.", {}},     {"5s", {}},
      {"+5", {}},        {"1e3", {}},       {"00:123", {}},         {":05", {}},    {"- 5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(video::parse_cut_time(c.text), c.seconds) << c.text;
}

namespace {

// The first picture of a video (or the one at `at` seconds), shrunk to 32x24 grey.
std::string picture(const fs::path& video, const std::string& at = "") {
  // `-ss` comes before `-i`, so it applies to the input. The raw grey output is one byte for each
  // pixel, 32 * 24 = 768 bytes, with no header to skip.
  std::vector<std::string> args{"-v", "error"};
  if (!at.empty()) args.insert(args.end(), {"-ss", at});
  args.insert(args.end(), {"-i", video.string(), "-frames:v", "1", "-s", "32x24", "-pix_fmt", "gray", "-f", "rawvideo", "-"});
  return testkit::run_program("/usr/bin/ffmpeg", args);
}

// Mean difference of two grey pictures of the same size, 255 when they aren't.
double difference(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  // `char` may be signed, where a bright 200 would read as -56, so both bytes are made unsigned
  // before subtracting.
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
  return sum / double(a.size());
}

}  // namespace

TEST_F(VideoToolsTest, ATrimStartsAndEndsWhereAskedWithinAFrame) {
  // FFmpeg's defaults give one key frame in six seconds at 25 frames a
  // second; the second clip is the same without reordered (B) frames.
  auto make = [&](const std::string& name, std::vector<std::string> extra) {
    fs::path clip = dir.path() / name;
    std::vector<std::string> args{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25",
                                  "-f", "lavfi", "-i", "sine=duration=6", "-c:v", "libx264"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-c:a", "aac", "-shortest", clip.string()});
    bool ok = false;
    testkit::run_program("/usr/bin/ffmpeg", args, &ok);
    EXPECT_TRUE(ok) << name;
    // ffprobe marks key packets with a K. The first packet has its K at position 0, so the search
    // starts at 1 and any further hit is a second key frame.
    EXPECT_EQ(probe(clip, "packet=flags", "v:0").find('K', 1), std::string::npos) << name << ": more than one key frame";
    return clip;
  };
  fs::path defaults = make("one-key.mp4", {});
  fs::path plain = make("one-key-no-b.mp4", {"-bf", "0"});
  // 0.04 s, the most by which a cut may miss its start or its length.
  constexpr double kFrame = 1.0 / 25;
  struct Case {
    const fs::path* clip;
    const char* start;
    const char* end;
    double from;
    double length;
    const char* encoder;  // the settings the result's pictures were made with
  };
  // 4.52 to the end of a six-second clip leaves 1.48 s. The last two cases ask for the same cut
  // and differ only in B frames, which decides between encoding again and copying.
  const Case cases[] = {
      {&defaults, "00:00:01.000", "00:00:03.000", 1.0, 2.0, "crf=18.0"},  // off the key frame: re-encoded
      {&defaults, "00:00:04.520", "", 4.52, 6.0 - 4.52, "crf=18.0"},
      // On the key frame, but a copy would run past the end: re-encoded.
      {&defaults, "00:00:00.000", "00:00:02.500", 0.0, 2.5, "crf=18.0"},
      {&plain, "00:00:00.000", "00:00:02.500", 0.0, 2.5, "crf=23.0"},  // copied
  };
  for (const auto& c : cases) {
    std::string name = c.clip->filename().string() + " " + c.start;
    fs::path out = dir.path() / "cut.mp4";
    auto end = run("trim-video", *c.clip, out, Json({{"start", c.start}, {"end", c.end}}));
    ASSERT_EQ(end["status"], "completed") << name << " " << end.dump();
    auto timing = probe(out, "stream=start_time,duration", "v:0");
    // The probe prints the start time on the first line and the duration on the second.
    double start = std::stod(timing.substr(0, timing.find('\n')));
    double length = std::stod(timing.substr(timing.find('\n') + 1));
    EXPECT_NEAR(start, 0.0, kFrame) << name;
    EXPECT_NEAR(length, c.length, kFrame) << name;
    // Its first picture is the one at the asked start, not the key frame's.
    std::string first = picture(out);
    EXPECT_LT(difference(first, picture(*c.clip, std::to_string(c.from))), 2.0) << name;
    // With a start of 0 the asked picture is the key frame itself, so the two can't differ.
    if (c.from > 0) {
      EXPECT_GT(difference(first, picture(*c.clip)), 4.0) << name;
    }
    // x264 writes its settings as text into the stream. "crf=23.0", its default, is still there
    // from the source after a copy, while "crf=18.0" comes from the trim's own encoding.
    EXPECT_NE(contents(out).find(c.encoder), std::string::npos) << name;
  }
}

TEST_F(VideoToolsTest, ATrimOfAVideoWhoseLengthCantBeReadFailsAndWritesNothing) {
  // A bare H.264 stream tells no length.
  fs::path raw = dir.path() / "bare.h264";
  bool ok = false;
  testkit::run_program("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=64x48:rate=10",
                                           "-c:v", "libx264", "-f", "h264", raw.string()},
                       &ok);
  ASSERT_TRUE(ok);
  // The start is far past the two seconds of pictures, but with no length to compare it with, the
  // error is about the length and not about the cut.
  auto end = run("trim-video", raw, dir.path() / "cut.mp4", Json({{"start", "300000"}}));
  EXPECT_EQ(end["status"], "failed") << end.dump();
  EXPECT_EQ(end["error"], "No se pudo leer la duración del video. ¿Está instalado FFmpeg?");
  EXPECT_FALSE(fs::exists(dir.path() / "cut.mp4"));
}

namespace {

// A file system of a few megabytes, mounted in a mount namespace of this
// test's own (as root), so that nothing of it shows outside. Made before the
// fixture's threads, which then share the namespace.
class SmallDisks {
 public:
  // The conditions run in order and stop at the first failure, so without root nothing is changed.
  // A new mount namespace may still pass mounts on to the old one; making "/" private with
  // everything below it stops that.
  SmallDisks() { unshared_ = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0; }
  // Returns false without the namespace or when the mount fails, and the test then skips. Only
  // mounts that succeeded are remembered for the destructor.
  bool mount_at(const fs::path& dir, const char* size) {
    if (!unshared_) return false;
    fs::create_directories(dir);
    std::string options = std::string("size=") + size + ",mode=0700";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounted_.push_back(dir);
    return true;
  }
  ~SmallDisks() {
    // Last mounted, first removed, so a disk mounted inside another comes off before it.
    // MNT_DETACH takes it out of the tree even while something still has it open.
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

 private:
  bool unshared_ = false;
  std::vector<fs::path> mounted_;
};

class FramesDiskTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, and `unshare` acts on the calling thread and
  // those it starts later. Below `f`, the dispatcher's threads would stay in the old namespace and
  // not see the small disks.
  SmallDisks disks;
  testkit::DispatchFixture f;
  testkit::TempDir dir;
};

}  // namespace

TEST_F(FramesDiskTest, FramesStopBeforeTheDiskIsFullAndSaySo) {
  // Frames of noise hardly compress: well over a megabyte each.
  fs::path clip = dir.path() / "noise.mkv";
  bool made = false;
  // Ten seconds at 10 frames a second make 100 frames, over 100 MB in all, for a disk of 8 MB.
  testkit::run_program("/usr/bin/ffmpeg",
                       {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=10:size=1280x720:rate=10,noise=alls=100:allf=t",
                        "-c:v", "libx264", "-preset", "ultrafast", "-qp", "30", clip.string()},
                       &made);
  ASSERT_TRUE(made);
  struct Case {
    const char* small;  // which folder sits on the small disk
    fs::path mount;
    fs::path output;
  };
  const fs::path scratch = *core::local_data_dir() / "scratch";
  // One folder at a time is small, so each case shows that the space is watched on that disk even
  // when the other has plenty.
  const Case cases[] = {
      {"the output folder", dir.path() / "small", dir.path() / "small" / "shots.jpg"},
      {"the program's scratch folder", scratch, dir.path() / "big" / "shots.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.small);
    if (!disks.mount_at(c.mount, "8m")) GTEST_SKIP() << "a disk of its own needs root and a mount namespace";
    auto free_before = core::free_bytes(c.mount);
    ASSERT_TRUE(free_before);
    Json request = {{"slug", "extract-frames"}, {"input_path", clip.string()}, {"output_path", c.output.string()},
                    {"options", {{"fps", 10}}}};
    Json end = testkit::run_tool_job(f, "run_video_tool", request);
    EXPECT_EQ(end["status"], "failed") << end.dump();
    EXPECT_EQ(end["error"], "No hay espacio suficiente en el disco.") << end.dump();
    // No frame stays, and the disk has its space back.
    for (const auto& e : fs::recursive_directory_iterator(c.output.parent_path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("frame_")) << e.path();
    auto free_after = core::free_bytes(c.mount);
    ASSERT_TRUE(free_after);
    // 64 KiB of slack, far less than a single frame, so even one frame left behind would show.
    EXPECT_GE(*free_after + (64u << 10), *free_before);
    // The program still answers commands after its disk ran short.
    EXPECT_TRUE(f.run("get_app_version").ok);
  }
}
