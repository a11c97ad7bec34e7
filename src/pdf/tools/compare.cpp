/*
 * Extracts the text of two PDFs and writes one plain-text report with both texts truncated, their
 * sizes and whether they are equal. A single unreadable input still gives a report, with an empty
 * section for that file; two unreadable inputs give an error. The report is built in memory and
 * written in one step at the end.
 */
#include "pdf/tools/compare.h"

#include "core/atomic_file.h"
#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "pdf/text/plain_text.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

std::string comparison_report(const std::string& path_a, const std::optional<std::string>& text_a,
                              const std::string& path_b, const std::optional<std::string>& text_b) {
  const std::string a = text_a.value_or(std::string());
  const std::string b = text_b.value_or(std::string());
  // Compares the full texts, so a difference beyond the truncated part still counts. Both must be
  // present: a file that could not be read differs from one that was read and has no text.
  const bool equal = text_a && text_b && a == b;
  std::string out = "Comparación Lumanto Desktop\n\n=== Archivo A (";
  out += path_a;
  out += ") ===\n";
  out += text::truncate_text_bytes(a);
  out += "\n\n=== Archivo B (";
  out += path_b;
  out += ") ===\n";
  out += text::truncate_text_bytes(b);
  out += "\n\n=== Resumen ===\nA chars: ";
  // Sizes are those of the full texts in bytes, before truncation; an unreadable file gives 0.
  out += std::to_string(a.size());
  out += "\nB chars: ";
  out += std::to_string(b.size());
  out += "\nIguales: ";
  out += equal ? "true" : "false";
  out += "\n";
  return out;
}

fs::path comparison_report_path(const fs::path& output) {
  if (core::lower_extension(output) == "txt") return output;
  fs::path report = output;
  return report.replace_extension("txt");
}

core::Result<fs::path> compare_pdfs(const fs::path& path_a, const fs::path& path_b, const fs::path& output,
                                    const ToolContext& ctx) {
  // Returns the error beside the text and does not fail at once, because one unreadable file is
  // still reported on.
  auto read = [&](const fs::path& p) -> std::pair<std::optional<std::string>, std::optional<core::AppError>> {
    auto text = text::extract_pdf_text_file(p, ctx.cancelled);
    if (!text) return {std::nullopt, text.error()};
    return {std::move(*text), std::nullopt};
  };
  auto [text_a, error_a] = read(path_a);
  // Tested before the errors are looked at, so an extraction stopped by the user is reported as
  // cancelled and not as an unreadable file.
  if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
  auto [text_b, error_b] = read(path_b);
  if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
  // Two unreadable files have nothing to compare; an empty report would
  // claim they are equal.
  if (error_a && error_b)
    return core::fail(core::AppError::pdf("No se pudo leer ninguno de los dos PDF (" + error_a->display() + ")"));
  const fs::path report = comparison_report_path(output);
  if (auto made = core::ensure_parent_dir(report); !made) return core::fail(made.error());
  const std::string body = comparison_report(core::lossy_path_text(path_a), text_a, core::lossy_path_text(path_b), text_b);
  if (auto written = core::write_file_atomic(report, body); !written) return core::fail(written.error());
  return report;
}

}  // namespace lumanto::pdf
