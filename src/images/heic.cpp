// HEIC to JPG: the codecs for what they can read, then FFmpeg (writing the
// JPEG itself, then a PNG we encode), then libheif for the HEIF files that
// this FFmpeg can't read.
#include <algorithm>

#include "components/components.h"
#include "core/external_run.h"
#include "core/folders.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"
#include "core/uuid.h"
#include "images/ops.h"
#include "images/vips_image.h"

namespace lumanto::images {

namespace fs = std::filesystem;
using core::AppError;
using core::Result;

namespace {

// Has three outcomes: true when FFmpeg succeeded, false when it ran without success, and an error
// when the run itself failed or was stopped. The caller tries the next way on false and gives up
// on an error.
Result<bool> run_ffmpeg(const fs::path& ffmpeg, std::vector<std::string> args, const fs::path& input,
                        const core::ToolContext& ctx) {
  core::ExternalRun run;
  run.program = ffmpeg;
  run.args = std::move(args);
  run.name = "FFmpeg";
  run.time_limit = core::external_time_limit_for(input);
  auto done = core::run_external(run, ctx);
  if (!done) {
    if (done.error().kind() == AppError::Kind::Io) return core::fail(AppError::msg("ffmpeg: " + done.error().text()));
    return core::fail(done.error());
  }
  return done->success();
}

// The error_code form doesn't throw; a path that can't be examined counts as no file.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

// Maps 0..100 onto 28..2, where a lower number is better: 100 gives 2, 80 gives 2 + 26 * 20 / 100
// = 7, and 0 gives 28. The cap at 100 comes first because 100 - q is unsigned and would wrap.
int heic_ffmpeg_quality(unsigned quality) {
  unsigned q = std::min(quality, 100u);
  return 2 + static_cast<int>(std::min(26u, 26 * (100 - q) / 100));
}

Result<fs::path> convert_heic_to_jpg(const fs::path& input, const fs::path& output, unsigned quality,
                                     const core::ToolContext& ctx) {
  std::string ext = core::lower_extension(input);
  fs::path out = core::with_extension(output, "jpg");
  auto on_taken = core::on_taken_for(out, output);
  // For other extensions a failed read is not final: unless it was a cancel, the error is dropped
  // and FFmpeg gets its turn. Once a picture is read, the result of save_image is final, good or
  // bad.
  if (ext != "heic" && ext != "heif") {
    if (auto img = open_image(input, ctx)) return save_image(*img, out, "jpg", quality, on_taken, ctx);
    else if (img.error().kind() == AppError::Kind::Cancelled) return core::fail(img.error());
  }
  if (auto ok = core::ensure_parent_dir(out); !ok) return core::fail(ok.error());

  auto ffmpeg = components::find_external_tool(components::ComponentId::of(components::ComponentId::Kind::Ffmpeg));
  if (ffmpeg && !ffmpeg->executable_path.empty()) {
    // FFmpeg writes into a scratch folder of ours; the JPG is published only
    // when it is there.
    auto scratch = core::create_scratch_folder();
    if (!scratch) return core::fail(scratch.error());
    fs::path first = *scratch / "out.jpg";
    auto ran = run_ffmpeg(ffmpeg->executable_path,
                          {"-y", "-i", input.string(), "-frames:v", "1", "-q:v",
                           std::to_string(heic_ffmpeg_quality(quality)), first.string()},
                          input, ctx);
    // Success of the process is not enough; the file must be there too.
    if (ran && *ran && is_file(first)) {
      // Placed before the scratch folder is discarded, because the file still lies inside it.
      auto placed = core::place_file(first, out, on_taken);
      core::discard_temp(*scratch);
      return placed;
    }
    core::discard_temp(*scratch);
    if (!ran) return core::fail(ran.error());

    auto temp = core::app_temp_dir();
    if (!temp) return core::fail(temp.error());
    // The random name keeps conversions running at the same time from writing the same PNG.
    fs::path png = *temp / ("heic-" + core::uuid_v4() + ".png");
    ran = run_ffmpeg(ffmpeg->executable_path, {"-y", "-i", input.string(), png.string()}, input, ctx);
    if (!ran) return core::fail(ran.error());
    if (*ran && is_file(png)) {
      auto img = open_image(png, ctx);
      std::error_code ec;
      // The decoded image is held whole in memory, so the PNG can go before the JPEG is written.
      fs::remove(png, ec);
      if (!img) return core::fail(img.error());
      return save_image(*img, out, "jpg", quality, on_taken, ctx);
    }
    std::error_code ec;
    fs::remove(png, ec);
  }

  // The loader is named outright because load_lazy has no entry for heic or heif. This point is
  // reached when no FFmpeg could be run or when neither of its attempts gave a file.
  auto heif = load_lazy(input, "heifload");
  if (heif) {
    auto img = decode(std::move(*heif), ctx);
    if (img) return save_image(*img, out, "jpg", quality, on_taken, ctx);
    if (img.error().kind() == AppError::Kind::Cancelled) return core::fail(img.error());
  }
  if (!ffmpeg)
    return core::fail(
        AppError::validation("HEIC a JPG necesita FFmpeg. Instálalo o configura la ruta en Ajustes → Componentes."));
  return core::fail(AppError::msg("No se pudo convertir HEIC. Comprueba que FFmpeg tenga soporte HEIF/HEIC."));
}

}  // namespace lumanto::images
