#pragma once
// The frame of a rendered page, in which the interface gives its boxes.
#include <array>

#include "pdf/document.h"

namespace lumanto::pdf::editor {

// A page as Ghostscript renders it: its CropBox (else MediaBox, own or
// inherited) normalised, and its rotation. Boxes the interface sees are in
// this frame: origin at the lower-left of the rendered page, in points.
struct PageFrame {
  float x0 = 0, y0 = 0, width = 595, height = 842;
  int rotation = 0;  // 0, 90, 180 or 270, clockwise
  float frame_width() const { return rotation % 180 ? height : width; }
  float frame_height() const { return rotation % 180 ? width : height; }
  // Frame coordinates to user space: [a b c d e f] as a cm would take it.
  std::array<float, 6> frame_to_user() const;
  bool is_identity() const { return rotation == 0 && x0 == 0 && y0 == 0; }
  // A user-space box (lower-left, width, height) in frame coordinates.
  std::array<float, 4> box_to_frame(float x, float y, float w, float h) const;
};
PageFrame page_frame(QPDF& doc, QPDFObjectHandle page);

}  // namespace lumanto::pdf::editor
