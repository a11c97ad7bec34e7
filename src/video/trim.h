#pragma once
// How a trim is cut (a stream copy only from a key frame) and the check of
// what came out against what was asked.
#include <filesystem>

#include "core/error.h"
#include "core/tool_context.h"

namespace lumanto::video {

struct TrimPlan {
  double from = 0;
  double to = 0;
  double frame = 0;  // seconds a frame lasts
  bool copy = false;  // the start is on a key frame: no re-encode needed
  std::filesystem::path ffprobe;
};

// Reads the frame rate and the key frames about `from`.
core::Result<TrimPlan> plan_trim(const std::filesystem::path& input, double from, double to,
                                 const core::ToolContext& ctx);

// The result starts at its zero and lasts `to - from`, each within a frame.
core::Result<void> check_trim_result(const TrimPlan& plan, const std::filesystem::path& result,
                                     const core::ToolContext& ctx);

}  // namespace lumanto::video
