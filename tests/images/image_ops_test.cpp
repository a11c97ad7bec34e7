// Image operations: target sizes, the resampler, the codecs' rules.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "images/ops.h"
#include "support/temp_home.h"

using namespace lumanto;
using namespace lumanto::images;
namespace fs = std::filesystem;

namespace {

Image filled(std::uint32_t w, std::uint32_t h, int bands, Sample sample, const std::vector<double>& value) {
  Image img;
  img.width = w;
  img.height = h;
  img.bands = bands;
  img.sample = sample;
  img.pixels = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[img.bytes()]);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
    for (int b = 0; b < bands; ++b) {
      std::size_t at = i * bands + b;
      if (sample == Sample::U8) img.pixels[at] = static_cast<std::uint8_t>(value[b]);
      if (sample == Sample::U16) reinterpret_cast<std::uint16_t*>(img.pixels.get())[at] = static_cast<std::uint16_t>(value[b]);
      if (sample == Sample::F32) reinterpret_cast<float*>(img.pixels.get())[at] = static_cast<float>(value[b]);
    }
  return img;
}

// A picture with detail: a gradient with a checker on top.
Image pattern(std::uint32_t w, std::uint32_t h, int bands) {
  Image img = filled(w, h, bands, Sample::U8, std::vector<double>(bands, 0));
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int b = 0; b < bands; ++b)
        img.pixels[(std::size_t(y) * w + x) * bands + b] =
            static_cast<std::uint8_t>((x * 255 / std::max(1u, w - 1) + ((x / 4 + y / 4) % 2) * 60 + b * 30) % 256);
  return img;
}

}  // namespace

TEST(ImageSizes, ResizeTargets) {
  struct Case {
    Size decoded;
    std::uint32_t width, height;
    bool keep;
    Size expected;
  };
  const Case cases[] = {
      {{1000, 500}, 300, 300, true, {300, 150}}, {{1000, 500}, 300, 0, true, {300, 150}},
      {{1000, 500}, 0, 100, true, {200, 100}},   {{1000, 500}, 300, 0, false, {300, 1}},
      {{3, 2}, 2, 0, true, {2, 1}},              {{4, 2}, 5, 0, true, {5, 3}},
      {{2, 1}, 1, 0, true, {1, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resize_target(c.decoded, c.width, c.height, c.keep), c.expected)
        << c.decoded.width << "x" << c.decoded.height << " -> " << c.width << "x" << c.height;
  EXPECT_EQ(upscale_target({100, 80}, 3), (Size{300, 240}));
  EXPECT_EQ(upscale_target({3000000000u, 0}, 2), (Size{4294967295u, 1}));
  EXPECT_FALSE(checked_image_bytes(4294967295u, 4294967295u, 4, 4));
  EXPECT_FALSE(checked_image_bytes(20000, 20000, 3, 1));
  EXPECT_TRUE(checked_image_bytes(8000, 6000, 3, 1));
}

TEST(Lanczos, SameSizeIsTheSameBytesAndAConstantStaysConstant) {
  Image src = pattern(37, 23, 3);
  auto same = lanczos_resample(src, {37, 23});
  ASSERT_TRUE(same);
  EXPECT_EQ(std::memcmp(same->pixels.get(), src.pixels.get(), src.bytes()), 0);

  struct Case {
    Sample sample;
    std::vector<double> value;
    Size target;
  };
  const Case cases[] = {
      {Sample::U8, {200, 17, 0, 255}, {13, 7}},
      {Sample::U8, {128}, {101, 300}},
      {Sample::U16, {65535, 1234}, {9, 50}},
      {Sample::F32, {0.25, 0.5, 0.75}, {64, 64}},
  };
  for (const auto& c : cases) {
    int bands = static_cast<int>(c.value.size());
    auto out = lanczos_resample(filled(40, 30, bands, c.sample, c.value), c.target);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, c.target.width);
    ASSERT_EQ(out->height, c.target.height);
    EXPECT_EQ(out->sample, c.sample);
    Image expected = filled(c.target.width, c.target.height, bands, c.sample, c.value);
    if (c.sample == Sample::F32) {
      const float* a = reinterpret_cast<const float*>(out->pixels.get());
      const float* b = reinterpret_cast<const float*>(expected.pixels.get());
      for (std::size_t i = 0; i < out->bytes() / 4; ++i) ASSERT_NEAR(a[i], b[i], 1e-5);
    } else {
      EXPECT_EQ(std::memcmp(out->pixels.get(), expected.pixels.get(), out->bytes()), 0);
    }
  }
  auto huge = lanczos_resample(src, {40000, 40000});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().display(), "Validation: La imagen resultante sería demasiado grande (máximo 512 MiB)");
}

TEST(Lanczos, HalvingAnEdgeKeepsItsTwoSidesAndRingsOnlySlightly) {
  // A black-to-white step halved: the far sides keep their values.
  Image step = filled(64, 8, 1, Sample::U8, {0});
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 32; x < 64; ++x) step.pixels[y * 64 + x] = 255;
  auto half = lanczos_resample(step, {32, 4});
  ASSERT_TRUE(half);
  EXPECT_EQ(half->pixels[0], 0);
  EXPECT_EQ(half->pixels[31], 255);
  EXPECT_LT(half->pixels[15], 20);
  EXPECT_GT(half->pixels[16], 235);
}

class ImageCodecTest : public ::testing::Test {
 protected:
  testkit::TempDir dir;
};

TEST_F(ImageCodecTest, FormatsByNameAndTheAlphaDrop) {
  EXPECT_EQ(normalize_image_format(" JPEG "), "jpg");
  EXPECT_EQ(normalize_image_format("WebP"), "webp");
  // A red pixel that is fully transparent: the JPEG keeps its red, no white.
  Image rgba = filled(16, 16, 4, Sample::U8, {200, 10, 10, 0});
  fs::path jpg = dir.path() / "a.jpg";
  ASSERT_TRUE(save_image(rgba, jpg, "jpg", 95));
  auto back = open_image(jpg);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->bands, 3);
  EXPECT_NEAR(back->pixels[0], 200, 6);
  EXPECT_NEAR(back->pixels[1], 10, 6);

  for (const char* f : {"png", "webp", "gif"}) {
    fs::path p = dir.path() / (std::string("a.") + f);
    ASSERT_TRUE(save_image(rgba, p, f, 80)) << f;
    auto read = open_image(p);
    ASSERT_TRUE(read) << f << ": " << read.error().display();
    EXPECT_EQ(read->width, 16u);
  }
  auto bmp = save_image(rgba, dir.path() / "a.bmp", "bmp", 80);
  EXPECT_EQ(bmp.error().display(), "Validation: Formato no soportado: bmp");
  EXPECT_FALSE(fs::exists(dir.path() / "a.bmp"));
  auto grey_gif = save_image(filled(4, 4, 1, Sample::U8, {9}), dir.path() / "g.gif", "gif", 80);
  ASSERT_FALSE(grey_gif);
  EXPECT_TRUE(grey_gif.error().display().starts_with("GIF: "));
}

TEST_F(ImageCodecTest, TheExtensionAloneChoosesTheDecoder) {
  ASSERT_TRUE(save_image(pattern(8, 8, 3), dir.path() / "photo.jpg", "jpg", 90));
  fs::copy_file(dir.path() / "photo.jpg", dir.path() / "PHOTO.JPG");
  fs::copy_file(dir.path() / "photo.jpg", dir.path() / "photo.png");
  fs::copy_file(dir.path() / "photo.jpg", dir.path() / "photo");
  EXPECT_TRUE(open_image(dir.path() / "PHOTO.JPG"));
  for (const char* name : {"photo.png", "photo", "missing.jpg"}) {
    auto r = open_image(dir.path() / name);
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().display().starts_with("Validation: No se pudo abrir la imagen (¿formato soportado?): "))
        << r.error().display();
  }
  // A truncated file fails instead of decoding half a picture.
  std::ifstream in(dir.path() / "photo.jpg", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(dir.path() / "cut.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  EXPECT_FALSE(open_image(dir.path() / "cut.jpg"));
}

TEST_F(ImageCodecTest, AFailedWriteKeepsTheOlderFile) {
  fs::path gif = dir.path() / "keep.gif";
  ASSERT_TRUE(save_image(pattern(4, 4, 3), gif, "gif", 80));
  auto before = fs::file_size(gif);
  EXPECT_FALSE(save_image(filled(4, 4, 1, Sample::U8, {9}), gif, "gif", 80));
  EXPECT_EQ(fs::file_size(gif), before);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".lm-")) << e.path();
}

TEST(HeicQuality, FfmpegScale) {
  for (auto [q, qv] : {std::pair{80u, 7}, {100u, 2}, {150u, 2}, {0u, 28}, {90u, 4}, {50u, 15}, {10u, 25}, {1u, 27}})
    EXPECT_EQ(heic_ffmpeg_quality(q), qv) << q;
}
