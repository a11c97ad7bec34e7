/*
 * Runs Tesseract on one picture and returns the text it found. The text comes back through a file
 * in a private temporary folder, then is checked and trimmed; blank text counts as a failure. The
 * request parser leaves a missing language blank, and ocr_image_task fills in the default.
 */
#include "pdf/tools/ocr_image.h"

#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/record_reader.h"
#include "core/uuid.h"
#include "pdf/programs.h"
#include "pdf/page_selection.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

core::Result<std::string> ocr_image_task(const fs::path& path, std::string_view lang_text, const ToolContext& ctx) {
  auto tesseract = resolve_component(Program::Tesseract);
  if (!tesseract) return core::fail(tesseract.error());
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return core::fail(core::AppError::msg("La imagen no existe."));
  std::string lang(trim_space(lang_text));
  if (lang.empty()) lang = "spa+eng";
  // Created afresh (never reused) and readable by this user only.
  fs::path work = fs::temp_directory_path() / ("lm-ocr-img-" + core::uuid_v4());
  if (::mkdir(work.c_str(), 0700) != 0)
    return core::fail(core::AppError::io(std::error_code(errno, std::generic_category())));
  // Set up right after the folder is made, so the early returns below remove it too. Errors are
  // swallowed because a destructor must not throw.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{work};
  // Tesseract adds ".txt" to this base itself, hence "out.txt" below.
  fs::path base = work / "out";
  ExternalRun run;
  run.program = *tesseract;
  // An absolute path starts with a slash, so a picture whose name begins with a dash isn't read as
  // an option.
  run.args = {core::absolute_path(path).native(), base.native(), "-l", lang};
  // Tesseract's OpenMP threads make one small picture take ten times longer.
  run.env["OMP_THREAD_LIMIT"] = "1";
  run.name = "Tesseract";
  run.time_limit = external_time_limit_for(path);
  auto result = run_external(run, ctx);
  if (!result) {
    // Only Io errors are reworded; other kinds pass unchanged so that the caller can still tell
    // them apart.
    if (result.error().kind() != core::AppError::Kind::Io) return core::fail(result.error());
    return core::fail(core::AppError::msg("Tesseract: " + result.error().text()));
  }
  if (result->exit_code != 0)
    return core::fail(
        core::AppError::msg("Tesseract falló al procesar la imagen. Comprueba el componente OCR en Ajustes."));
  std::ifstream in(work / "out.txt", std::ios::binary);
  // If the file can't be opened, this yields an empty string and ends in the "no text" error.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (core::lossy_path_text(fs::path(text)) != text) text.clear();  // not UTF-8: counts as empty
  std::string trimmed(trim_space(text));
  if (trimmed.empty())
    return core::fail(core::AppError::msg("No se detectó texto en la imagen. Prueba con otra foto más nítida."));
  return trimmed;
}

core::Result<OcrImageRequest> parse_ocr_image_request(const Json& v) {
  if (auto ok = core::expect_map(v); !ok) return core::fail(ok.error());
  OcrImageRequest r;
  std::optional<std::string> lang;
  if (auto ok = core::read_text(v, "path", r.path, true); !ok) return core::fail(ok.error());
  if (auto ok = core::read_text(v, "lang", lang); !ok) return core::fail(ok.error());
  r.lang = lang.value_or("");
  return r;
}

}  // namespace lumanto::pdf
