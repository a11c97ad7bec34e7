#pragma once
// The video tools' own runs of ffprobe and FFmpeg that answer text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "core/tool_context.h"

namespace lumanto::video {

// A plain decimal number read whole: optional sign, digits, fraction, exponent.
std::optional<double> read_decimal(std::string_view s);

// One run with its output kept; a program that can't start names itself.
core::Result<core::ProcessResult> run_captured(const std::filesystem::path& program, std::vector<std::string> args,
                                               std::string_view name, const core::ToolContext& ctx);

// ffprobe in FFmpeg's own folder, where there is one.
std::optional<std::filesystem::path> ffprobe_beside(const std::filesystem::path& ffmpeg);

}  // namespace lumanto::video
