#pragma once
// An owned libvips image, and the decoding steps the operations share.
#include <vips/vips.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "images/ops.h"

namespace lumanto::images {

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

 private:
  void reset() {
    if (image_ != nullptr) g_object_unref(image_);
    image_ = nullptr;
  }
  VipsImage* image_ = nullptr;
};

void ensure_vips();
std::string take_vips_error();
// The header only: pixels are decoded by `decode`. The loader comes from the
// extension unless named.
core::Result<VipsRef> load_lazy(const std::filesystem::path& path, std::string_view loader = {});
core::Result<Image> decode(VipsRef image, const core::ToolContext& ctx = {});

// Ties an image's evaluation to a job's cancel flag for its lifetime: once
// the job is cancelled, the computation of that image (and of every image
// made from it) stops with an error.
class CancelWatch {
 public:
  CancelWatch(VipsImage* image, const core::ToolContext& ctx);
  ~CancelWatch();
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

 private:
  VipsImage* image_ = nullptr;
  gulong handler_ = 0;
};

}  // namespace lumanto::images
