#pragma once
// The two windows of the program, as the configuration fixes them.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumanto::shell {

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  int width = 0;
  int height = 0;
  // 0: no minimum.
  int min_width = 0;
  int min_height = 0;
  bool centered = false;
  bool resizable = true;
  bool decorated = true;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  // 0xRRGGBB, opaque; none: the web view's own.
  std::optional<std::uint32_t> background;
  // Draws the splash look natively until the page shows it.
  bool native_face = false;
};

inline constexpr std::string_view kStartUrl = "app://localhost/index.html";

inline constexpr std::array<WindowConfig, 2> kWindows{{
    {.label = "splash",
     .title = "Lumanto",
     .width = 620,
     .height = 400,
     .centered = true,
     .resizable = false,
     .decorated = false,
     .maximized = false,
     .visible = true,
     .background = 0xF5F3FF,
     .native_face = true},
    {.label = "main",
     .title = "Lumanto",
     .width = 1280,
     .height = 800,
     .min_width = 760,
     .min_height = 560,
     .maximized = true,
     .visible = false,
     // The page's own background: no white before its first frame.
     .background = 0xF8FAFC},
}};

}  // namespace lumanto::shell
