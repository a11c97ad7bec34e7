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

Image picture(std::uint32_t w, std::uint32_t h, int bands) {
  Image img;
  img.width = w;
  img.height = h;
  img.bands = bands;
  img.pixels = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[img.bytes()]);
  for (std::size_t i = 0; i < img.bytes(); ++i) img.pixels[i] = static_cast<std::uint8_t>((i * 7) % 251);
  if (bands == 4)
    for (std::size_t i = 3; i < img.bytes(); i += 4) img.pixels[i] = 128;
  return img;
}

class ImageToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(save_image(picture(1000, 500, 3), rgb, "png", 80));
    ASSERT_TRUE(save_image(picture(100, 80, 4), rgba, "png", 80));
  }
  Json run(const std::string& slug, const fs::path& input, const fs::path& output,
           std::optional<Json> options = Json::object()) {
    Json request = {{"slug", slug}, {"input_path", input.string()}, {"output_path", output.string()}};
    if (options) request["options"] = *options;
    return testkit::run_tool_job(f, "run_image_tool", request);
  }
  static std::pair<std::uint32_t, std::uint32_t> size_of(const Json& end) {
    auto img = open_image(end["output_paths"][0].get<std::string>());
    if (!img) return {0, 0};
    return {img->width, img->height};
  }
  testkit::DispatchFixture f;
  testkit::TempDir dir;
  fs::path rgb = dir.path() / "wide.png";
  fs::path rgba = dir.path() / "clear.png";
};

}  // namespace

TEST_F(ImageToolsTest, RequestsThatDoNotReadRegisterNoJob) {
  auto base = [&] { return Json({{"slug", "resize-image"}, {"input_path", "/a.png"}, {"output_path", "/b.png"}}); };
  struct Case {
    Json request;
    std::string why;
  };
  std::vector<Case> cases;
  auto opt = [&](Json options, std::string why) {
    Json r = base();
    r["options"] = std::move(options);
    cases.push_back({r, std::move(why)});
  };
  opt(nullptr, "invalid type: null, expected struct ImageToolOptions");
  opt({{"width", 12.5}}, "invalid type: floating point `12.5`, expected u32");
  opt({{"quality", 256}}, "invalid value: integer `256`, expected u8");
  opt({{"quality", -1}}, "invalid value: integer `-1`, expected u8");
  opt({{"quality", 80.0}}, "invalid type: floating point `80`, expected u8");
  opt({{"keep_aspect", "true"}}, "invalid type: string \"true\", expected a boolean");
  opt(Json::array({"png", 80, 1, 1, true, 2, 7}), "invalid length 7, expected struct ImageToolOptions with 6 elements");
  Json null_input = base();
  null_input["input_path"] = nullptr;
  cases.push_back({null_input, "invalid type: null, expected a string"});
  Json no_input = base();
  no_input.erase("input_path");
  cases.push_back({no_input, "missing field `input_path`"});
  cases.push_back({Json::array({"resize-image", "/a.png"}),
                   "invalid length 2, expected struct RunImageToolRequest with 4 elements"});
  for (const auto& c : cases) {
    auto r = f.run("run_image_tool", Json({{"request", c.request}}));
    ASSERT_FALSE(r.ok) << c.why;
    EXPECT_EQ(r.error(), "invalid args `request` for command `run_image_tool`: " + c.why);
  }
  EXPECT_TRUE(f.state.tool_jobs->active_tool_jobs().empty());
}

TEST_F(ImageToolsTest, ResizeAndUpscaleWriteTheAskedSizes) {
  auto fit = run("resize-image", rgb, dir.path() / "out/fit.png", Json({{"width", 300}, {"height", 300}}));
  ASSERT_EQ(fit["status"], "completed") << fit.dump();
  EXPECT_EQ(size_of(fit), std::pair(300u, 150u));
  auto stretched = run("resize-image", rgb, dir.path() / "noext", Json({{"width", 300}, {"keep_aspect", false}}));
  ASSERT_EQ(stretched["status"], "completed") << stretched.dump();
  EXPECT_EQ(stretched["output_paths"][0], (dir.path() / "noext.jpg").string());
  EXPECT_EQ(size_of(stretched), std::pair(300u, 1u));
  // The array forms of both records.
  auto listed = testkit::run_tool_job(
      f, "run_image_tool", Json::array({"resize-image", rgb.string(), (dir.path() / "h.webp").string(), Json::array({"", 80, 0, 100})}));
  ASSERT_EQ(listed["status"], "completed") << listed.dump();
  EXPECT_EQ(size_of(listed), std::pair(200u, 100u));

  auto up = run("upscale-image", rgba, dir.path() / "big.jpg", Json({{"scale", 3}}));
  ASSERT_EQ(up["status"], "completed") << up.dump();
  EXPECT_EQ(up["output_paths"][0], (dir.path() / "big.png").string());
  EXPECT_EQ(size_of(up), std::pair(300u, 240u));
  auto doubled = run("upscale-image", rgba, dir.path() / "twice.png", std::nullopt);
  EXPECT_EQ(size_of(doubled), std::pair(200u, 160u));

  struct Refused {
    std::string slug;
    std::optional<Json> options;
    fs::path output;
    std::string error;
  };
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
  auto folder = run("convert-image", dir.path(), dir.path() / "x.png");
  EXPECT_EQ(folder["error"], "Validation: No se encontró la imagen: " + dir.path().string());
  auto empty = run("convert-image", "", dir.path() / "x.png");
  EXPECT_EQ(empty["error"], "Validation: No se encontró la imagen: ");
}

TEST_F(ImageToolsTest, CompressKeepsTransparencyOnlyAtTheTopQualities) {
  struct Case {
    fs::path input;
    int quality;
    const char* ext;
  };
  const Case cases[] = {{rgba, 95, "png"}, {rgba, 90, "jpg"}, {rgba, 0, "jpg"},
                        {rgba, 255, "png"}, {rgb, 95, "jpg"}};
  int n = 0;
  for (const auto& c : cases) {
    fs::path out = dir.path() / ("c" + std::to_string(n++) + ".webp");
    auto end = run("compress-image", c.input, out, Json({{"quality", c.quality}}));
    ASSERT_EQ(end["status"], "completed") << end.dump();
    EXPECT_EQ(fs::path(end["output_paths"][0].get<std::string>()).extension(), std::string(".") + c.ext)
        << c.quality;
  }
  auto converted = run("convert-image", rgba, dir.path() / "conv.png", Json({{"format", " WebP "}}));
  EXPECT_EQ(converted["output_paths"][0], (dir.path() / "conv.webp").string());
  auto jpeg = run("convert-image", rgba, dir.path() / "conv2.png", Json({{"format", "jpeg"}}));
  EXPECT_EQ(jpeg["output_paths"][0], (dir.path() / "conv2.jpg").string());
  auto tiff = run("convert-image", rgba, dir.path() / "conv3.png", Json({{"format", "tiff"}}));
  EXPECT_EQ(tiff["error"], "Validation: Formato no soportado: tiff");
  EXPECT_FALSE(fs::exists(dir.path() / "conv3.tiff"));
}

TEST_F(ImageToolsTest, HeicPhotosBecomeJpegs) {
  fs::path source = dir.path() / "photo.png";
  ASSERT_TRUE(save_image(picture(64, 48, 3), source, "png", 80));
  fs::path heic = dir.path() / "photo.HEIC";
  bool ok = false;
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
    std::ofstream script(bin / "ffmpeg");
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
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"-y", "-i", broken.string(), "-frames:v", "1", "-q:v"}));
  EXPECT_EQ(lines[6], "7");
  EXPECT_TRUE(lines[7].ends_with("/out.jpg"));
  EXPECT_EQ(lines[8], "---");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.begin() + 12),
            (std::vector<std::string>{"-y", "-i", broken.string()}));
  EXPECT_TRUE(fs::path(lines[12]).filename().string().starts_with("heic-")) << lines[12];
  EXPECT_EQ(fs::path(lines[12]).extension(), ".png");
  EXPECT_FALSE(fs::exists(dir.path() / "out.jpg"));
}

TEST_F(ImageToolsTest, AKeyGivenTwiceRefusesTheRequest) {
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
  EXPECT_EQ(text_call(R"({"request":{"slug":"a","input_path":"/x","output_path":"/y","options":{"quality":5,"quality":6}}})"),
            "invalid args `request` for command `run_image_tool`: duplicate field `quality`");
  EXPECT_TRUE(f.state.tool_jobs->active_tool_jobs().empty());
}
