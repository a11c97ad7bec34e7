// The image tools through the dispatcher: the request reader, the jobs and
// what they write, HEIC photos made with heif-enc.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "core/settings.h"
#include "images/ops.h"
#include "support/tool_job_run.h"

using namespace lumanto;
using namespace lumanto::images;
namespace fs = std::filesystem;

namespace {

// Fills the buffer by formula, so equal arguments give equal pictures. The values run from 0 to
// 250 and start over after 251 bytes: byte 35 is 245, byte 36 is 252 % 251 = 1.
Image picture(std::uint32_t w, std::uint32_t h, int bands) {
  Image img;
  img.width = w;
  img.height = h;
  img.bands = bands;
  // new[] leaves the bytes unset, and the loop below fills them up to bytes(). That call takes no
  // arguments, so width, height and bands have to be set before it. The array form of shared_ptr
  // frees the buffer with delete[].
  img.pixels = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[img.bytes()]);
  for (std::size_t i = 0; i < img.bytes(); ++i) img.pixels[i] = static_cast<std::uint8_t>((i * 7) % 251);
  // With four bands the fourth byte of a pixel is its alpha. 128 makes the picture half
  // transparent throughout, so the tests can see which jobs switch to a format that keeps
  // transparency.
  if (bands == 4)
    for (std::size_t i = 3; i < img.bytes(); i += 4) img.pixels[i] = 128;
  return img;
}

class ImageToolsTest : public ::testing::Test {
 protected:
  // The two sources differ in shape and bands: 1000x500 without alpha and 100x80 with it. A failed
  // ASSERT here makes GoogleTest skip the test body, so no test runs on a source that wasn't
  // written.
  void SetUp() override {
    ASSERT_TRUE(save_image(picture(1000, 500, 3), rgb, "png", 80));
    ASSERT_TRUE(save_image(picture(100, 80, 4), rgba, "png", 80));
  }
  // Runs one job to its end and returns the closing event, whose status, error and output_paths
  // the tests read. An empty optional leaves the "options" key out, which the reader accepts. That
  // differs from sending null, which it refuses.
  Json run(const std::string& slug, const fs::path& input, const fs::path& output,
           std::optional<Json> options = Json::object()) {
    Json request = {{"slug", slug}, {"input_path", input.string()}, {"output_path", output.string()}};
    if (options) request["options"] = *options;
    return testkit::run_tool_job(f, "run_image_tool", request);
  }
  // Measures the file the job wrote rather than trusting the event. An output that doesn't open
  // gives 0x0, so the comparison fails instead of reading through an empty result.
  static std::pair<std::uint32_t, std::uint32_t> size_of(const Json& end) {
    auto img = open_image(end["output_paths"][0].get<std::string>());
    if (!img) return {0, 0};
    return {img->width, img->height};
  }
  testkit::DispatchFixture f;
  testkit::TempDir dir;
  // Built from dir.path(), so dir has to stay declared above both paths: members are initialised
  // in the order they are declared. SetUp writes the files behind them.
  fs::path rgb = dir.path() / "wide.png";
  fs::path rgba = dir.path() / "clear.png";
};

}  // namespace

// The reader turns these requests down before a job exists. The dispatcher then answers with an
// error at once, and the list of active jobs stays empty. A request that reads well but asks for
// something impossible fails later, as a job.
TEST_F(ImageToolsTest, RequestsThatDoNotReadRegisterNoJob) {
  // Gives every case a fresh, well-formed request with one thing to spoil. The paths needn't
  // exist, since reading the request fails before a file is opened.
  auto base = [&] { return Json({{"slug", "resize-image"}, {"input_path", "/a.png"}, {"output_path", "/b.png"}}); };
  struct Case {
    Json request;
    std::string why;
  };
  std::vector<Case> cases;
  // Puts the given value under "options" as it stands, whatever its type, so a null or a list can
  // be sent as well as a record.
  auto opt = [&](Json options, std::string why) {
    Json r = base();
    r["options"] = std::move(options);
    cases.push_back({r, std::move(why)});
  };
  opt(nullptr, "invalid type: null, expected struct ImageToolOptions");
  opt({{"width", 12.5}}, "invalid type: floating point `12.5`, expected u32");
  // 256 is one above the largest u8 and -1 one below the smallest. Both are integers, so the
  // complaint is about the value and not about the type.
  opt({{"quality", 256}}, "invalid value: integer `256`, expected u8");
  opt({{"quality", -1}}, "invalid value: integer `-1`, expected u8");
  // A whole number written with a decimal point is still a floating point value in the Json type,
  // so it is refused where 80 would pass. The message shows it without the point.
  opt({{"quality", 80.0}}, "invalid type: floating point `80`, expected u8");
  opt({{"keep_aspect", "true"}}, "invalid type: string \"true\", expected a boolean");
  // Seven entries are one more than the record's six elements. A list that is too long is refused
  // rather than cut.
  opt(Json::array({"png", 80, 1, 1, true, 2, 7}), "invalid length 7, expected struct ImageToolOptions with 6 elements");
  Json null_input = base();
  null_input["input_path"] = nullptr;
  cases.push_back({null_input, "invalid type: null, expected a string"});
  Json no_input = base();
  no_input.erase("input_path");
  cases.push_back({no_input, "missing field `input_path`"});
  // A request given as a list needs its leading elements: two of four leave out the output path.
  cases.push_back({Json::array({"resize-image", "/a.png"}),
                   "invalid length 2, expected struct RunImageToolRequest with 4 elements"});
  for (const auto& c : cases) {
    auto r = f.run("run_image_tool", Json({{"request", c.request}}));
    ASSERT_FALSE(r.ok) << c.why;
    EXPECT_EQ(r.error(), "invalid args `request` for command `run_image_tool`: " + c.why);
  }
  EXPECT_TRUE(f.state.tool_jobs->active_tool_jobs().empty());
}

// Covers the size arithmetic, the extension the output ends up with, and the refusals that come
// from a running job instead of the reader.
TEST_F(ImageToolsTest, ResizeAndUpscaleWriteTheAskedSizes) {
  // The picture is fitted inside the box with its proportions kept. The width allows 300 / 1000 =
  // 0.3 and the height 300 / 500 = 0.6; the smaller factor wins and gives 300x150.
  auto fit = run("resize-image", rgb, dir.path() / "out/fit.png", Json({{"width", 300}, {"height", 300}}));
  ASSERT_EQ(fit["status"], "completed") << fit.dump();
  EXPECT_EQ(size_of(fit), std::pair(300u, 150u));
  // Without keep_aspect the missing height isn't derived from the width, and the result is one
  // pixel high. The output path has no extension, so the job adds .jpg to it.
  auto stretched = run("resize-image", rgb, dir.path() / "noext", Json({{"width", 300}, {"keep_aspect", false}}));
  ASSERT_EQ(stretched["status"], "completed") << stretched.dump();
  EXPECT_EQ(stretched["output_paths"][0], (dir.path() / "noext.jpg").string());
  EXPECT_EQ(size_of(stretched), std::pair(300u, 1u));
  // The array forms of both records.
  auto listed = testkit::run_tool_job(
      f, "run_image_tool", Json::array({"resize-image", rgb.string(), (dir.path() / "h.webp").string(), Json::array({"", 80, 0, 100})}));
  ASSERT_EQ(listed["status"], "completed") << listed.dump();
  // The options list has 0 in third place and 100 in fourth. The zero counts as no width, so the
  // width follows from the height: 1000 * 100 / 500 = 200. The list stops after four of its six
  // elements, so the rest may be left out.
  EXPECT_EQ(size_of(listed), std::pair(200u, 100u));

  // 100x80 times 3 is 300x240. The source has alpha, so the .jpg that was asked for becomes .png.
  auto up = run("upscale-image", rgba, dir.path() / "big.jpg", Json({{"scale", 3}}));
  ASSERT_EQ(up["status"], "completed") << up.dump();
  EXPECT_EQ(up["output_paths"][0], (dir.path() / "big.png").string());
  EXPECT_EQ(size_of(up), std::pair(300u, 240u));
  // With no options the factor is 2: 100x80 becomes 200x160.
  auto doubled = run("upscale-image", rgba, dir.path() / "twice.png", std::nullopt);
  EXPECT_EQ(size_of(doubled), std::pair(200u, 160u));

  struct Refused {
    std::string slug;
    std::optional<Json> options;
    fs::path output;
    std::string error;
  };
  // These requests read well and fail inside the job. 4294967295 is the largest u32, so it passes
  // the reader and is stopped by the limit on the result's size. Slugs are matched with their
  // case, and a slug that belongs to another tool is unknown here.
  const Refused refused[] = {
      {"resize-image", std::nullopt, dir.path() / "r.png", "Validation: Indica ancho y/o alto en píxeles"},
      {"resize-image", Json({{"width", 4294967295u}, {"height", 4294967295u}, {"keep_aspect", false}}),
       dir.path() / "r.png", "Validation: La imagen resultante sería demasiado grande (máximo 512 MiB)"},
      {"resize-image", Json({{"width", 10}}), dir.path() / "r.bmp", "Validation: Formato no soportado: bmp"},
      {"Resize-Image", Json::object(), dir.path() / "r.png", "Validation: Herramienta de imagen desconocida: Resize-Image"},
      {"download-youtube-mp4", Json::object(), dir.path() / "r.png",
       "Validation: Herramienta de imagen desconocida: download-youtube-mp4"},
  };
  for (const auto& c : refused) {
    auto end = run(c.slug, rgb, c.output, c.options);
    EXPECT_EQ(end["status"], "failed") << c.error;
    EXPECT_EQ(end["error"], c.error);
  }
  // The folder exists, yet it is reported like a missing picture: the input has to be a file.
  auto folder = run("convert-image", dir.path(), dir.path() / "x.png");
  EXPECT_EQ(folder["error"], "Validation: No se encontró la imagen: " + dir.path().string());
  auto empty = run("convert-image", "", dir.path() / "x.png");
  EXPECT_EQ(empty["error"], "Validation: No se encontró la imagen: ");
}

// With transparency the output is PNG at 95 and 255 but JPEG at 90 and 0, so the switch lies above
// 90 and no higher than 95. A picture without alpha becomes JPEG even at 95. The .webp asked for
// in the output name decides nothing.
TEST_F(ImageToolsTest, CompressKeepsTransparencyOnlyAtTheTopQualities) {
  struct Case {
    fs::path input;
    int quality;
    const char* ext;
  };
  const Case cases[] = {{rgba, 95, "png"}, {rgba, 90, "jpg"}, {rgba, 0, "jpg"},
                        {rgba, 255, "png"}, {rgb, 95, "jpg"}};
  // Numbers the outputs so that no case meets a file left by an earlier one. A taken name would be
  // given a number by the job.
  int n = 0;
  for (const auto& c : cases) {
    fs::path out = dir.path() / ("c" + std::to_string(n++) + ".webp");
    auto end = run("compress-image", c.input, out, Json({{"quality", c.quality}}));
    ASSERT_EQ(end["status"], "completed") << end.dump();
    EXPECT_EQ(fs::path(end["output_paths"][0].get<std::string>()).extension(), std::string(".") + c.ext)
        << c.quality;
  }
  // The format option is trimmed and read without regard to case, and it wins over the extension
  // in the output path: conv.png is written as conv.webp.
  auto converted = run("convert-image", rgba, dir.path() / "conv.png", Json({{"format", " WebP "}}));
  EXPECT_EQ(converted["output_paths"][0], (dir.path() / "conv.webp").string());
  // "jpeg" is accepted as a format, but the file gets the short extension .jpg.
  auto jpeg = run("convert-image", rgba, dir.path() / "conv2.png", Json({{"format", "jpeg"}}));
  EXPECT_EQ(jpeg["output_paths"][0], (dir.path() / "conv2.jpg").string());
  auto tiff = run("convert-image", rgba, dir.path() / "conv3.png", Json({{"format", "tiff"}}));
  EXPECT_EQ(tiff["error"], "Validation: Formato no soportado: tiff");
  EXPECT_FALSE(fs::exists(dir.path() / "conv3.tiff"));
}

// Makes a real HEIC photo from a PNG and converts it back. The size read from the JPEG shows that
// the picture survived the trip.
TEST_F(ImageToolsTest, HeicPhotosBecomeJpegs) {
  fs::path source = dir.path() / "photo.png";
  ASSERT_TRUE(save_image(picture(64, 48, 3), source, "png", 80));
  // The upper-case extension must not keep the photo from being converted.
  fs::path heic = dir.path() / "photo.HEIC";
  bool ok = false;
  // Needs heif-enc at this fixed path. ok starts as false, so the assertion below passes only when
  // the encoder is reported to have succeeded.
  testkit::run_program("/usr/bin/heif-enc", {"-q", "90", "-o", heic.string(), source.string()}, &ok);
  ASSERT_TRUE(ok);
  auto end = run("heic-to-jpg", heic, dir.path() / "photo.heic", Json({{"quality", 80}}));
  ASSERT_EQ(end["status"], "completed") << end.dump();
  EXPECT_EQ(end["output_paths"][0], (dir.path() / "photo.jpg").string());
  EXPECT_EQ(size_of(end), std::pair(64u, 48u));
  // A picture the codecs read needs no FFmpeg.
  auto plain = run("heic-to-jpg", source, dir.path() / "plain.png");
  EXPECT_EQ(plain["output_paths"][0], (dir.path() / "plain.jpg").string());
}

TEST_F(ImageToolsTest, HeicGoesThroughFfmpegsTwoAttemptsFirst) {
  fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  fs::path log = dir.path() / "ffmpeg.log";
  {
    // The inner block closes the script before it is run. Linux refuses to execute a file that is
    // still open for writing, and buffered text might not have reached the disk yet.
    std::ofstream script(bin / "ffmpeg");
    // Writes one argument per line and a "---" after each run. Appending with >> keeps the first
    // run's lines when the second one starts.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log.string()
           << "'\necho --- >> '" << log.string() << "'\nexit 1\n";
  }
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  core::AppSettings settings;
  settings.ffmpeg_path = (bin / "ffmpeg").string();
  ASSERT_TRUE(core::save_app_settings(settings));
  fs::path broken = dir.path() / "broken.heic";
  std::ofstream(broken) << "not a photo";
  auto end = run("heic-to-jpg", broken, dir.path() / "out.jpg", Json({{"quality", 80}}));
  EXPECT_EQ(end["error"], "No se pudo convertir HEIC. Comprueba que FFmpeg tenga soporte HEIF/HEIC.");
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The first run leaves eight arguments and its separator, the second four and its separator: 8 +
  // 1 + 4 + 1 = 14. A third attempt would make the count larger.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"-y", "-i", broken.string(), "-frames:v", "1", "-q:v"}));
  // FFmpeg's -q:v scale runs the other way round, with lower numbers for better pictures. The job
  // turns quality 80 into 7 instead of passing it on.
  EXPECT_EQ(lines[6], "7");
  // Compares the end of the path only, so the folder this attempt writes to is left open.
  EXPECT_TRUE(lines[7].ends_with("/out.jpg"));
  EXPECT_EQ(lines[8], "---");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.begin() + 12),
            (std::vector<std::string>{"-y", "-i", broken.string()}));
  // The second attempt drops the frame and quality arguments and aims at a PNG with a name of its
  // own, not at the requested output. Only the prefix and the extension are fixed here.
  EXPECT_TRUE(fs::path(lines[12]).filename().string().starts_with("heic-")) << lines[12];
  EXPECT_EQ(fs::path(lines[12]).extension(), ".png");
  EXPECT_FALSE(fs::exists(dir.path() / "out.jpg"));
}

// A Json object can't hold the same key twice, so a request built like the ones above would lose
// the duplicate before it was sent. These go in as raw text.
TEST_F(ImageToolsTest, AKeyGivenTwiceRefusesTheRequest) {
  // Sends the text and waits on the future until the callback has answered, so the caller can
  // compare a plain string. A failure carries its message as a Json string; a success is reduced
  // to "ok".
  auto text_call = [&](const std::string& args) {
    std::promise<std::string> done;
    auto answer = done.get_future();
    EXPECT_TRUE(f.dispatcher.dispatch_text("run_image_tool", args, [&](bool ok, Json v) {
      done.set_value(ok ? "ok" : v.get<std::string>());
    }));
    return answer.get();
  };
  EXPECT_EQ(text_call(R"({"request":{"slug":"a","slug":"b","input_path":"/x","output_path":"/y"}})"),
            "invalid args `request` for command `run_image_tool`: duplicate field `slug`");
  // The check reaches into the nested options record too, and the message names the inner key.
  EXPECT_EQ(text_call(R"({"request":{"slug":"a","input_path":"/x","output_path":"/y","options":{"quality":5,"quality":6}}})"),
            "invalid args `request` for command `run_image_tool`: duplicate field `quality`");
  EXPECT_TRUE(f.state.tool_jobs->active_tool_jobs().empty());
}

namespace {
// A file that can't be opened gives an empty string, so a lost file fails the comparison with
// "keep" instead of throwing.
std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file that doesn't exist yet counts as 0 lines, which lets a test poll a log before its first
// writer has created it.
std::size_t line_count(const fs::path& p) {
  std::ifstream in(p);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}
}  // namespace

// Two rules meet here. When the job changes the extension, the new name is one the user didn't
// pick, so an existing file is kept and a number is added. When the name is used as given, the
// file there is replaced.
TEST_F(ImageToolsTest, AChangedNameTakesAFreeOneAndAChosenOneIsReplaced) {
  std::ofstream(dir.path() / "photo.jpg") << "keep";
  std::ofstream(dir.path() / "noext.jpg") << "keep";
  fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "victim";
  // The chosen output is a link to another file. Writing through it would change victim.txt, so
  // the link itself has to be replaced.
  fs::create_symlink(victim, dir.path() / "chosen.png");
  struct Case {
    const char* slug;
    const char* output;
    Json options;
    const char* written;
  };
  // The order matters. The first case finds photo.jpg taken and writes photo (2).jpg, so the
  // second, which also ends as photo.jpg, moves on to photo (3).jpg.
  const Case cases[] = {
      {"convert-image", "photo.png", {{"format", "jpg"}}, "photo (2).jpg"},
      {"compress-image", "photo.webp", {{"quality", 50}}, "photo (3).jpg"},
      {"resize-image", "noext", {{"width", 10}}, "noext (2).jpg"},
      {"resize-image", "chosen.png", {{"width", 10}}, "chosen.png"},
  };
  for (const auto& c : cases) {
    auto end = run(c.slug, rgb, dir.path() / c.output, c.options);
    ASSERT_EQ(end["status"], "completed") << end.dump();
    EXPECT_EQ(end["output_paths"], Json::array({(dir.path() / c.written).string()})) << c.slug;
    EXPECT_TRUE(open_image(dir.path() / c.written)) << c.written;
  }
  EXPECT_EQ(contents(dir.path() / "photo.jpg"), "keep");
  EXPECT_EQ(contents(dir.path() / "noext.jpg"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "chosen.png"));
  EXPECT_EQ(contents(victim), "victim");
}

TEST_F(ImageToolsTest, ACancelStopsARunningJobAndWritesNothing) {
  fs::path big = dir.path() / "big.png";
  // Tripling 2000x2000 gives 6000x6000, 36 million pixels, so that the job is still at work when
  // the cancel arrives.
  ASSERT_TRUE(save_image(picture(2000, 2000, 3), big, "png", 80));
  fs::path out = dir.path() / "up.png";
  // Started through the dispatcher directly, because run() would return only after the job had
  // ended.
  auto r = f.run("run_image_tool", Json({{"request",
                                          {{"slug", "upscale-image"},
                                           {"input_path", big.string()},
                                           {"output_path", out.string()},
                                           {"options", {{"scale", 3}}}}}}));
  ASSERT_TRUE(r.ok) << r.error();
  std::string id = r.value["job_id"];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The second event is the one that says the job is running. The deadline turns a job that never
  // gets there into a failed check below instead of an endless wait.
  while (testkit::job_events(f.host, id).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(testkit::job_events(f.host, id).back()["message"], "Ejecutando upscale-image…");
  // Image jobs are cancelled through the same command as PDF jobs. Its key is jobId, while the
  // start answered with job_id.
  ASSERT_TRUE(f.run("cancel_pdf_job", Json({{"jobId", id}})).ok);
  auto events = testkit::wait_job_end(f.host, id, 60);
  EXPECT_EQ(events.back()["status"], "cancelled") << events.back().dump();
  EXPECT_EQ(events.back()["message"], "Cancelado");
  EXPECT_FALSE(fs::exists(out));
  // The output's folder must not keep a file whose name starts with .lm- once the job has been
  // cancelled.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".lm-")) << e.path();
}

// Thirty-two conversions are started and the lane runs two at a time. The test shows that the
// other thirty don't keep unrelated work from running, that they can be cancelled at once, and
// that their turns later pass without effect.
TEST_F(ImageToolsTest, JobsWaitingForTheirTurnHoldNoThread) {
  // An FFmpeg that holds every HEIC conversion until it is ended, and hands
  // everything else to the real one; ffprobe beside it is the real one.
  fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  fs::path started = dir.path() / "started.log";
  // Each held conversion adds a line to the log, so the line count is the number of conversions
  // that really began. The 300-second sleep outlasts the 60-second waits below. execv replaces the
  // script, so the caller gets the real program's output and exit code.
  std::ofstream(bin / "ffmpeg") << "#!/usr/bin/python3\n"
                                   "import os, sys, time\n"
                                   "if any(a.endswith('.heic') for a in sys.argv):\n"
                                   "    open('" << started.string() << "', 'a').write('x\\n')\n"
                                   "    time.sleep(300)\n"
                                   "    sys.exit(1)\n"
                                   "os.execv('/usr/bin/ffmpeg', ['/usr/bin/ffmpeg'] + sys.argv[1:])\n";
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
  core::AppSettings settings;
  settings.ffmpeg_path = (bin / "ffmpeg").string();
  ASSERT_TRUE(core::save_app_settings(settings));
  fs::path clip = dir.path() / "clip.mp4";
  ASSERT_TRUE(testkit::make_picture_clip(clip, 2));
  fs::path heic = dir.path() / "photo.heic";
  std::ofstream(heic) << "held by the stand-in";

  std::vector<std::string> ids;
  for (int i = 0; i < 32; ++i) {
    auto r = f.run("run_image_tool",
                   Json({{"request",
                          {{"slug", "heic-to-jpg"},
                           {"input_path", heic.string()},
                           {"output_path", (dir.path() / ("out" + std::to_string(i) + ".jpg")).string()},
                           {"options", Json::object()}}}}));
    ASSERT_TRUE(r.ok) << r.error();
    ids.push_back(r.value["job_id"]);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (line_count(started) < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Two lines and not more: a third would mean that the lane had let another job in.
  ASSERT_EQ(line_count(started), 2u);

  // The blocking pool has more threads than the two running jobs hold.
  auto probe = f.run("probe_video_duration", Json({{"path", clip.string()}}), 20000);
  ASSERT_TRUE(probe.ok) << probe.error();
  EXPECT_NEAR(probe.value.get<double>(), 2.0, 0.05);
  std::vector<std::string> waiting, running;
  // The conditional picks the vector to add to. A job that isn't Queued counts as running, so the
  // two sizes below account for all 32.
  for (const auto& job : f.state.tool_jobs->active_tool_jobs())
    (job.status == core::ToolJobStatus::Queued ? waiting : running).push_back(job.job_id);
  EXPECT_EQ(waiting.size(), 30u);
  ASSERT_EQ(running.size(), 2u);

  // The waiting jobs are cancelled first, so the running two, cancelled
  // last, hand their turn to no live job. Each waiting one ends at once.
  for (const auto& id : waiting) {
    ASSERT_TRUE(f.run("cancel_pdf_job", Json({{"jobId", id}})).ok);
    // Read without waiting, so the cancelled event has to be there when the command returns. It is
    // also the job's first event: a waiting job has announced nothing before.
    auto events = testkit::job_events(f.host, id);
    ASSERT_EQ(events.size(), 1u) << id;
    EXPECT_EQ(events[0]["status"], "cancelled");
    EXPECT_EQ(events[0]["message"], "Cancelado");
  }
  for (const auto& id : running) ASSERT_TRUE(f.run("cancel_pdf_job", Json({{"jobId", id}})).ok);
  for (const auto& id : ids) EXPECT_EQ(testkit::wait_job_end(f.host, id, 60).back()["status"], "cancelled") << id;
  // Their turns have come and gone: none of them showed as running.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A cancelled job keeps its place in the lane until its turn comes up. The lane has to drain
  // first, since a late turn could still add an event after the checks below.
  while (f.state.image_lane->pending() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(f.state.image_lane->pending(), 0u);
  for (const auto& id : waiting) EXPECT_EQ(testkit::job_events(f.host, id).size(), 1u) << id;
  // Still two lines after the lane has drained, so no cancelled job started FFmpeg when its turn
  // came.
  EXPECT_EQ(line_count(started), 2u);
}

// This command answers directly with a value or an error, without a job. The 600 in the file's
// name has no bearing on the answer, which is 1200x700.
TEST_F(ImageToolsTest, ThePicturesSizeIsReadFromItsHeader) {
  ASSERT_TRUE(save_image(picture(1200, 700, 3), dir.path() / "foto600.jpg", "jpg", 80));
  std::ofstream(dir.path() / "broken.png") << "not a picture";
  struct Case {
    fs::path path;
    Json answer;
    std::string error;
  };
  // An empty error text marks a case that must succeed. For the broken picture the text stops
  // after the colon, because the rest is the codec's own wording.
  const Case cases[] = {
      {rgb, Json({{"width", 1000}, {"height", 500}}), ""},
      {dir.path() / "foto600.jpg", Json({{"width", 1200}, {"height", 700}}), ""},
      {dir.path() / "gone.png", nullptr, "Validation: No se encontró la imagen: " + (dir.path() / "gone.png").string()},
      {dir.path() / "broken.png", nullptr, "Validation: No se pudo abrir la imagen (¿formato soportado?): "},
  };
  for (const auto& c : cases) {
    auto r = f.run("read_image_size", Json({{"path", c.path.string()}}));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << c.path << " " << r.error();
      EXPECT_EQ(r.value, c.answer) << c.path;
    } else {
      ASSERT_FALSE(r.ok) << c.path;
      // Compares only as many characters as the expected text has, so what follows it may vary.
      EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.path;
    }
  }
}
