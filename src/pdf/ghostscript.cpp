#include "pdf/ghostscript.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "pdf/document.h"
#include "pdf/page_ops.h"
#include "core/temp_journal.h"
#include "pdf/text/pdf_file.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
std::string double_percent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}
}  // namespace

std::string gs_path_arg(const fs::path& path) { return core::absolute_path(path).native(); }

std::string gs_output_file_arg(const fs::path& path) {
  return "-sOutputFile=" + double_percent(core::absolute_path(path).native());
}

std::string gs_output_pattern_arg(const fs::path& folder, std::string_view prefix, std::string_view pattern) {
  fs::path base = core::absolute_path(folder) / std::string(prefix);
  return "-sOutputFile=" + double_percent(base.native()) + std::string(pattern);
}

core::Result<int> run_ghostscript(const fs::path& gs, const std::vector<std::string>& args, const ToolContext& ctx) {
  ExternalRun run;
  run.program = gs;
  run.args = {"-dSAFER", "-dBATCH", "-dNOPAUSE"};
  run.args.insert(run.args.end(), args.begin(), args.end());
  auto result = run_external(run, ctx);
  if (!result) {
    if (result.error().kind() == core::AppError::Kind::Cancelled) return core::fail(result.error());
    return core::fail(core::AppError::msg("Ghostscript: " + result.error().text()));
  }
  return result->exit_code;
}

core::Result<std::size_t> check_pdf_output(const fs::path& path, const std::string& password) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return core::fail(core::AppError::pdf("no se generó el archivo de salida"));
  PdfDocument loaded;
  try {
    text::open_pdf_file(loaded.qpdf(), path, core::lossy_path_text(path).c_str(), password.empty() ? nullptr : password.c_str());
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf("No se pudo abrir " + core::lossy_path_text(path) + ": " + library_error_text(e)));
  }
  auto* doc = &loaded;
  std::size_t pages = list_pdf_pages(*doc).size();
  if (pages == 0) return core::fail(core::AppError::pdf("el archivo de salida no tiene páginas"));
  return pages;
}

core::Result<void> compress_pdf(const fs::path& input, const fs::path& output, const ToolContext& ctx) {
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;
  auto gs = resolve_ghostscript();
  if (!gs) return repair_pdf(input, output);
  // Ghostscript writes beside the output and never onto its own input.
  auto made = core::temp_sibling(output);
  if (!made) return core::fail(made.error());
  fs::path temp = *made;
  auto code = run_ghostscript(*gs,
                              {"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4", "-dPDFSETTINGS=/ebook",
                               gs_output_file_arg(temp), gs_path_arg(input)},
                              ctx);
  std::error_code ignored;
  if (!code) {
    core::discard_temp(temp);
    return core::fail(code.error());
  }
  if (*code == 0 && check_pdf_output(temp)) return core::replace_file(temp, output);
  core::discard_temp(temp);
  return repair_pdf(input, output);
}

}  // namespace lumanto::pdf
