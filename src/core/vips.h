#pragma once
// libvips for the subsystems that decode and encode images: its one start
// for the process, its error text and an owned image. Its own library
// (lumanto_vips), so that only what uses libvips links it.
#include <vips/vips.h>

#include <string>
#include <string_view>

namespace lumanto::core {

// Starts libvips once per process, with no operation cache: a file rewritten
// in place must be read again, never served from an earlier read.
void ensure_vips();

// libvips's error text (emptied there), without its trailing line ends and
// blanks; `fallback` when it holds none.
std::string take_vips_error(std::string_view fallback = "error desconocido");

// An image reference that is given back when it goes.
class VipsRef {
 public:
  VipsRef() = default;
  explicit VipsRef(VipsImage* image) : image_(image) {}
  VipsRef(VipsRef&& o) noexcept : image_(o.image_) { o.image_ = nullptr; }
  VipsRef& operator=(VipsRef&& o) noexcept {
    if (this != &o) {
      reset();
      image_ = o.image_;
      o.image_ = nullptr;
    }
    return *this;
  }
  VipsRef(const VipsRef&) = delete;
  VipsRef& operator=(const VipsRef&) = delete;
  ~VipsRef() { reset(); }
  VipsImage* get() const { return image_; }
  // Gives back the image held and takes `next` in its place.
  void reset(VipsImage* next = nullptr) {
    if (image_ != nullptr) g_object_unref(image_);
    image_ = next;
  }

 private:
  VipsImage* image_ = nullptr;
};

}  // namespace lumanto::core
