#pragma once
// The decoding steps the image operations share, over core/vips.h.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/vips.h"
#include "images/ops.h"

namespace lumanto::images {

using core::VipsRef;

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
