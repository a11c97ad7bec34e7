#include "program/early_splash.h"

#include <brotli/decode.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "program/splash_image.h"
#include "shell/early_splash.h"
#include "shell/instance_lock.h"

namespace lumanto::program {

namespace {

// A program that never takes over must not leave the look on screen for good.
constexpr int kGiveUpMs = 30000;
// After the release, so the program's own frame has surely reached the screen.
constexpr int kLingerMs = 80;
// How long the starter lets the painter have the processor before it loads
// the program, which would compete with it on a busy machine.
constexpr int kPaintHeadStartMs = 150;

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> take(T* reply) {
  return Reply<T>(reply, &std::free);
}

// Qt scales by Xft.dpi / 96; only an unscaled screen gets the 1:1 picture.
bool unscaled(xcb_connection_t* c, xcb_get_property_cookie_t resources_asked) {
  auto r = take(xcb_get_property_reply(c, resources_asked, nullptr));
  if (!r) return true;
  const std::string resources(static_cast<const char*>(xcb_get_property_value(r.get())),
                              std::size_t(xcb_get_property_value_length(r.get())));
  const auto at = resources.find("Xft.dpi:");
  if (at == std::string::npos || (at > 0 && resources[at - 1] != '\n')) return true;
  return std::atof(resources.c_str() + at + 8) == 96.0;
}

// Where Qt centres the window: the primary screen's available area. The
// questions go out together where they can: each answer is a trip to a
// server that may be busy.
Rect primary_area(xcb_connection_t* c, const xcb_screen_t* screen, xcb_intern_atom_cookie_t workarea_asked) {
  Rect area{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
  const bool with_randr = randr != nullptr && randr->present;
  xcb_randr_get_output_primary_cookie_t primary_asked{};
  if (with_randr) primary_asked = xcb_randr_get_output_primary(c, screen->root);
  auto workarea = take(xcb_intern_atom_reply(c, workarea_asked, nullptr));
  xcb_get_property_cookie_t workarea_value{};
  if (workarea && workarea->atom != XCB_NONE)
    workarea_value = xcb_get_property(c, 0, screen->root, workarea->atom, XCB_ATOM_CARDINAL, 0, 4);
  if (with_randr) {
    auto primary = take(xcb_randr_get_output_primary_reply(c, primary_asked, nullptr));
    if (primary && primary->output != XCB_NONE) {
      auto output = take(xcb_randr_get_output_info_reply(
          c, xcb_randr_get_output_info(c, primary->output, XCB_CURRENT_TIME), nullptr));
      if (output && output->crtc != XCB_NONE) {
        auto crtc = take(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME), nullptr));
        if (crtc && crtc->width > 0 && crtc->height > 0) area = {crtc->x, crtc->y, crtc->width, crtc->height};
      }
    }
  }
  if (workarea_value.sequence != 0) {
    auto r = take(xcb_get_property_reply(c, workarea_value, nullptr));
    if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 16) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
      const int left = std::max(area.x, int(v[0])), top = std::max(area.y, int(v[1]));
      const int right = std::min(area.x + area.w, int(v[0] + v[2]));
      const int bottom = std::min(area.y + area.h, int(v[1] + v[3]));
      if (right > left && bottom > top) area = {left, top, right - left, bottom - top};
    }
  }
  return area;
}

// A 24-bit true-colour root with 32-bit little-endian pixels takes the
// picture as it is.
bool plain_visual(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  bool bpp32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == 24) bpp32 = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
  if (!bpp32) return false;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != 24) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual)
        return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
               v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
  }
  return false;
}

long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// `shown` gets one byte once the server has drawn the window, and is closed
// either way.
void paint_until_released(int release_fd, int shown) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  const xcb_screen_t* screen = screens.rem ? screens.data : nullptr;
  const SplashImage& image = kSplashImage;
  if (screen == nullptr || !plain_visual(setup, screen)) {
    xcb_disconnect(c);
    return;
  }
  // Asked now, answered while the picture is unpacked.
  xcb_prefetch_extension_data(c, &xcb_randr_id);
  const auto resources_asked =
      xcb_get_property(c, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16);
  static constexpr char kWorkarea[] = "_NET_WORKAREA";
  const auto workarea_asked = xcb_intern_atom(c, 1, sizeof kWorkarea - 1, kWorkarea);
  xcb_flush(c);
  std::vector<uint8_t> pixels(std::size_t(image.width) * image.height * 4);
  std::size_t decoded = pixels.size();
  if (BrotliDecoderDecompress(image.size, image.data, &decoded, pixels.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != pixels.size() || !unscaled(c, resources_asked)) {
    xcb_disconnect(c);
    return;
  }

  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 24, pixmap, screen->root, uint16_t(image.width), uint16_t(image.height));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  // In strips that fit one request.
  const std::size_t row = std::size_t(image.width) * 4;
  const std::size_t budget = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
  const int rows = int(std::max<std::size_t>(1, std::min<std::size_t>(budget / row, 64)));
  for (int y = 0; y < image.height; y += rows) {
    const int n = std::min(rows, image.height - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(image.width), uint16_t(n), 0, int16_t(y), 0, 24,
                  uint32_t(row * n), pixels.data() + row * y);
  }
  xcb_free_gc(c, gc);

  const Rect area = primary_area(c, screen, workarea_asked);
  // As Qt's QRect::center() minus half the size.
  const int x = area.x + (area.w - 1) / 2 - image.width / 2;
  const int y = area.y + (area.h - 1) / 2 - image.height / 2;
  const xcb_window_t window = xcb_generate_id(c);
  // Outside the window manager: no frame, no focus, no placement of its own.
  const uint32_t values[] = {pixmap, 1};
  xcb_create_window(c, 24, window, screen->root, int16_t(x), int16_t(y), uint16_t(image.width),
                    uint16_t(image.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  static constexpr char kTitle[] = "Lumanto";
  static constexpr char kClass[] = "lumanto-desktop\0Lumanto";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof kTitle - 1, kTitle);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
  xcb_map_window(c, window);
  // A round trip: the server has handled everything above.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  static constexpr char kShown = 1;
  if (::write(shown, &kShown, 1) < 0) {
    // The starter no longer waits.
  }
  ::close(shown);

  // Until the pipe ends: the program's face is up, or the program is gone.
  const long give_up = now_ms() + kGiveUpMs;
  while (true) {
    const long left = give_up - now_ms();
    if (left <= 0) break;
    pollfd fds[] = {{release_fd, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    if (::poll(fds, 2, int(left)) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      char byte;
      if (::read(release_fd, &byte, 1) <= 0) {
        ::poll(nullptr, 0, kLingerMs);
        break;
      }
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
    if (xcb_connection_has_error(c)) break;
  }
  xcb_disconnect(c);
}

}  // namespace

bool early_splash_wanted(std::string_view identifier) {
  if (!set("DISPLAY")) return false;
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr && platform[0] != '\0') {
    if (std::strncmp(platform, "xcb", 3) != 0) return false;
  } else if (set("WAYLAND_DISPLAY")) {
    return false;
  } else if (const char* session = std::getenv("XDG_SESSION_TYPE"); session && std::strcmp(session, "wayland") == 0) {
    return false;
  }
  for (const char* scaling : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_USE_PHYSICAL_DPI", "QT_FONT_DPI"})
    if (set(scaling)) return false;
  return !shell::instance_lock_held(identifier);
}

bool start_early_splash() {
  int ends[2];
  int shown[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  if (::pipe2(shown, O_CLOEXEC) != 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    for (int fd : {ends[0], ends[1], shown[0], shown[1]}) ::close(fd);
    return false;
  }
  if (child == 0) {
    // Twice, so that the painter is no child of the program this process
    // becomes, which never waits for it; it stays in the process group.
    if (::fork() != 0) ::_exit(0);
    ::close(ends[1]);
    ::close(shown[0]);
    // A starter that stopped waiting must not end the painter by its pipe.
    ::signal(SIGPIPE, SIG_IGN);
    // Holds none of the caller's streams open.
    if (int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    paint_until_released(ends[0], shown[1]);
    ::_exit(0);
  }
  ::close(ends[0]);
  ::close(shown[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Until the picture is up (or the painter gave up), within a bound.
  pollfd up{shown[0], POLLIN, 0};
  while (::poll(&up, 1, kPaintHeadStartMs) < 0 && errno == EINTR) {
  }
  ::close(shown[0]);
  // The write end goes on into the program.
  if (::fcntl(ends[1], F_SETFD, 0) != 0 ||
      ::setenv(shell::kEarlySplashFdVariable, std::to_string(ends[1]).c_str(), 1) != 0) {
    ::close(ends[1]);
    return false;
  }
  return true;
}

}  // namespace lumanto::program
