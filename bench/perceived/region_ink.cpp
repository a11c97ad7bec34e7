// Watches a region of the X screen from outside the program: prints
// "ready", then reads the region every millisecond for MS milliseconds and
// prints "T INK" each time its content changes, T in nanoseconds of the
// monotonic clock (the clock of node's process.hrtime) and INK the number of
// dark pixels (text) in it.
//
//   region_ink X Y W H MS
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::uint64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: region_ink X Y W H MS\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  const long ms = std::atol(argv[5]);
  if (w <= 0 || h <= 0 || ms <= 0) return 2;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "region_ink: no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(dpy);
  std::printf("ready\n");
  std::fflush(stdout);
  const std::uint64_t end = now_ns() + static_cast<std::uint64_t>(ms) * 1000000ull;
  std::uint64_t last = 0;
  bool first = true;
  while (now_ns() < end) {
    XImage* img = XGetImage(dpy, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (img == nullptr) return 1;
    const std::uint64_t at = now_ns();
    std::uint64_t hash = 1469598103934665603ull;
    long ink = 0;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const unsigned long p = XGetPixel(img, i, j) & 0xffffff;
        hash = (hash ^ p) * 1099511628211ull;
        if (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) < 600) ++ink;
      }
    XDestroyImage(img);
    if (first || hash != last) {
      std::printf("%llu %ld\n", static_cast<unsigned long long>(at), ink);
      std::fflush(stdout);
      last = hash;
      first = false;
    }
    usleep(1000);
  }
  XCloseDisplay(dpy);
  return 0;
}
