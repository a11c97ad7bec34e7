// Page previews: one page of the working copy rendered to PNG by Ghostscript.
#include <cmath>
#include <cstdio>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/path_rules.h"
#include "core/uuid.h"
#include "pdf/editor/editor.h"
#include "pdf/editor/render.h"
#include "pdf/editor/sessions.h"
#include "pdf/pdf.h"
#include "pdf/programs.h"

namespace lumanto::pdf::editor {

namespace fs = std::filesystem;

// Scales up to 1 all give 72, since the result is raised to that floor; 1.5 gives 108, and 3 gives
// 216, lowered to 200.
unsigned render_dpi(float scale) {
  float dpi = std::round(std::max(scale, 0.5f) * 72.0f);
  if (!(dpi >= 72.0f)) dpi = 72.0f;  // NaN included
  if (dpi > 200.0f) dpi = 200.0f;
  return static_cast<unsigned>(dpi);
}

double preview_dpi(float scale, float width_pt, float height_pt) {
  double dpi = render_dpi(scale);
  const double w = width_pt, h = height_pt;
  // A size that is zero, negative, NaN or too large to multiply can't be measured against the
  // budget, so the plain resolution is used.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w * h)) return dpi;
  // Whatever the page's size, the image stays within the budget: a huge page
  // is drawn at fewer dots per inch than the scale asks.
  const double pixels = (w * dpi / 72.0) * (h * dpi / 72.0);
  if (pixels <= kPreviewPixelBudget) return dpi;
  // A little under, since Ghostscript rounds the image's sides up.
  dpi *= std::sqrt(kPreviewPixelBudget / pixels) * 0.99;
  // Cut down to two decimals because dpi_arg prints no more than that, and rounding up there could
  // pass the budget. The floor of 0.01 keeps the resolution above zero.
  return std::max(std::floor(dpi * 100.0) / 100.0, 0.01);
}

namespace {

// Two decimals are enough for the resolution Ghostscript is given.
std::string dpi_arg(double dpi) {
  char buf[32];
  // A whole number is written without decimals: 108 becomes "108" and 19.8 becomes "19.80".
  if (dpi == std::floor(dpi)) std::snprintf(buf, sizeof buf, "%.0f", dpi);
  else std::snprintf(buf, sizeof buf, "%.2f", dpi);
  return buf;
}

// The size a PNG declares in its header.
std::expected<std::array<std::uint32_t, 2>, std::string> png_size(std::string_view bytes) {
  static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  // 24 bytes reach the end of the height: 8 of signature, 4 of chunk length, 4 of chunk type, then
  // width and height of 4 each.
  if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature) return std::unexpected("la firma no es de PNG");
  if (bytes.substr(12, 4) != "IHDR") return std::unexpected("falta la cabecera IHDR");
  // PNG stores numbers with the highest byte first. The cast through uint8_t keeps a byte above
  // 0x7F from being extended with its sign.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  std::uint32_t w = be32(16), h = be32(20);
  if (w == 0 || h == 0) return std::unexpected("la imagen no tiene tamaño");
  return std::array<std::uint32_t, 2>{w, h};
}

}  // namespace

core::Result<Json> editor_render_page(EditorSessions& sessions, const std::string& id, std::uint64_t page_index,
                                      float scale, const core::ToolContext& ctx) {
  // Path and frame are copied out under the session's lock, which is released before Ghostscript
  // runs, so a slow page doesn't hold up the session.
  fs::path working;
  PageFrame frame;
  {
    auto s = find_editor_session(sessions, id);
    if (!s) return core::fail(refusal(kNoSessionText));
    std::lock_guard lock(s->mutex);
    if (page_index >= s->page_count) return core::fail(refusal(kPageOutOfRangeText));
    working = s->working_path;
    if (page_index < s->frames.size()) frame = s->frames[page_index];
  }
  // The unrotated sides will do: a quarter turn swaps them and leaves the pixel count the same.
  const double dpi = preview_dpi(scale, frame.width, frame.height);
  auto temp = core::app_temp_dir();
  if (!temp) return core::fail(temp.error());
  // The UUID keeps previews of the same page, made at the same time, from writing to one file.
  fs::path png = *temp / ("lm-preview-" + core::uuid_v4() + "-p" + std::to_string(page_index) + ".png");
  // Removes the image on each way out, failures included. A file that was never written is no
  // error, as the code is ignored.
  struct Cleanup {
    fs::path file;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } cleanup{png};

  // Gathers the failures of the run in one result, so that the block after it alone decides which
  // text the user sees.
  auto render = [&]() -> core::Result<void> {
    auto gs = resolve_component(Program::Ghostscript);
    if (!gs) return core::fail(gs.error());
    std::error_code ec;
    if (!fs::is_regular_file(*gs, ec)) return core::fail(core::AppError::msg("Ghostscript no está disponible."));
    if (auto ok = core::ensure_parent_dir(png); !ok) return ok;
    // Ghostscript counts pages from 1, the editor from 0.
    std::string page = std::to_string(page_index + 1);
    // The crop box, as the editor's page frames use it.
    auto code = run_ghostscript(*gs,
                                {"-sDEVICE=png16m", "-r" + dpi_arg(dpi), "-dUseCropBox",
                                 "-dFirstPage=" + page, "-dLastPage=" + page, gs_output_file_arg(png),
                                 gs_path_arg(working)},
                                ctx, external_time_limit_for(working));
    if (!code) return core::fail(code.error());
    // Exit code 0 isn't enough: the image must be there too.
    if (*code != 0 || !fs::is_regular_file(png, ec))
      return core::fail(core::AppError::msg("No se pudo renderizar la página con Ghostscript."));
    return {};
  };
  if (auto ok = render(); !ok) {
    std::string text = ok.error().display();
    // Only ASCII letters are lowered, so the bytes of accented characters stay intact.
    std::string lower = text;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A run that was stopped (time, memory) says so: Ghostscript is there.
    const bool stopped = text.find("tardó demasiado") != std::string::npos || text.find("se quedó sin memoria") != std::string::npos;
    if (!stopped && (lower.find("ghostscript") != std::string::npos || text.find("Componente no disponible") != std::string::npos))
      return core::fail(core::AppError::msg(kNoPreviewText));
    return core::fail(core::AppError::msg(text));
  }
  auto bytes = core::read_whole_file(png);
  if (!bytes) return core::fail(core::AppError::io(bytes.error().text()));
  auto size = png_size(*bytes);
  if (!size) return core::fail(core::AppError::msg("PNG inválido: " + size.error()));
  Json j = Json::object();
  j["page_index"] = page_index;
  // Taken from the image itself, since Ghostscript decides the final rounding of the sides.
  j["width_px"] = (*size)[0];
  j["height_px"] = (*size)[1];
  // The scale as it was asked for; the resolution used may differ because of the limits above.
  j["scale"] = scale;
  j["png_base64"] = base64_encode(*bytes);
  // The page as displayed, with sides swapped for a quarter turn, so it has the same orientation
  // as the image.
  j["page_width_pt"] = frame.frame_width();
  j["page_height_pt"] = frame.frame_height();
  return j;
}

}  // namespace lumanto::pdf::editor
