#pragma once
// The splash window's face as the build drew it (tools/render_splash_face).
#include <cstddef>

namespace lumanto::program {

struct SplashImage {
  int width;
  int height;
  // Brotli stream of width * height 32-bit pixels, 0xffRRGGBB little-endian.
  const unsigned char* data;
  std::size_t size;
};

extern const SplashImage kSplashImage;

}  // namespace lumanto::program
