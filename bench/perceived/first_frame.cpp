// Times a window's first frame from outside the program, on the X server:
// starts the command, then reads the screen every millisecond until a mapped
// top-level window of the given size shows what is asked for.
//
//   first_frame WIDTH HEIGHT (--detail | --colour RRGGBB) [--timeout MS] -- command [args...]
//
// --detail: the first frame with at least two colours whose most common
//           colour is not black (an unpainted window on an Xvfb started with
//           -br is black).
// --colour: the first frame whose centre pixel has this colour.
// Prints "first-frame-ms N" and ends the command's process group.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go between two requests; a vanished one is skipped.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

bool shows(XImage* img, bool detail, unsigned long colour) {
  if (!detail) {
    unsigned long centre = XGetPixel(img, img->width / 2, img->height / 2) & 0xffffff;
    return centre == colour;
  }
  std::map<unsigned long, int> seen;
  for (int y = 0; y < img->height; y += 2)
    for (int x = 0; x < img->width; x += 2) ++seen[XGetPixel(img, x, y) & 0xffffff];
  if (seen.size() < 2) return false;
  auto most = seen.begin();
  for (auto it = seen.begin(); it != seen.end(); ++it)
    if (it->second > most->second) most = it;
  return most->first != 0;
}

// The frame as a binary PPM, for a look at what was counted.
void dump_ppm(XImage* img, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", img->width, img->height);
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                              static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: first_frame W H (--detail|--colour RRGGBB) [--timeout MS] -- cmd...\n");
    return 2;
  }
  const int want_w = std::atoi(argv[1]);
  const int want_h = std::atoi(argv[2]);
  bool detail = false;
  unsigned long colour = 0;
  long timeout_ms = 20000;
  int i = 3;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--detail")) detail = true;
    else if (!std::strcmp(argv[i], "--colour") && i + 1 < argc) colour = std::strtoul(argv[++i], nullptr, 16);
    else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) timeout_ms = std::atol(argv[++i]);
  }
  if (i >= argc - 1) return 2;
  char** command = argv + i + 1;

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "first_frame: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(dpy);

  const auto started = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(command[0], command);
    _exit(127);
  }
  setpgid(child, child);

  long found = -1;
  while (found < 0) {
    const long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    if (elapsed > timeout_ms) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) break;
    Window r, parent;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, root, &r, &parent, &kids, &n)) {
      for (unsigned int k = 0; k < n && found < 0; ++k) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, kids[k], &a) || a.map_state != IsViewable) continue;
        if (a.width != want_w || a.height != want_h) continue;
        XImage* img = XGetImage(dpy, kids[k], 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!img) continue;
        if (shows(img, detail, colour)) {
          found = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
          if (const char* dump = std::getenv("FIRST_FRAME_DUMP")) dump_ppm(img, dump);
        }
        XDestroyImage(img);
      }
      if (kids) XFree(kids);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(-child, SIGTERM);
  for (int k = 0; k < 50; ++k) {
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(-child, SIGKILL);
  waitpid(child, nullptr, WNOHANG);
  XCloseDisplay(dpy);
  if (found < 0) {
    std::printf("first-frame-ms none\n");
    return 1;
  }
  std::printf("first-frame-ms %ld\n", found);
  return 0;
}
