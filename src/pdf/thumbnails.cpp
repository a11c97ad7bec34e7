#include "pdf/thumbnails.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/uuid.h"
#include "pdf/ghostscript.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
std::optional<std::uint32_t> page_number_of_stem(std::string_view stem) {
  if (!stem.starts_with("page-")) return std::nullopt;
  stem.remove_prefix(5);
  if (!stem.empty() && stem.front() == '+') stem.remove_prefix(1);
  if (stem.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<std::uint32_t>(c - '0'), &v))
      return std::nullopt;
  }
  return v;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

core::Result<std::vector<std::string>> pdf_page_thumbnails(const fs::path& path, const ToolContext& ctx) {
  if (auto ok = core::validate_pdf_path(path); !ok) return core::fail(ok.error());
  auto gs = resolve_component(Program::Ghostscript);
  if (!gs) return core::fail(gs.error());
  std::error_code ec;
  if (!fs::is_regular_file(*gs, ec))
    return core::fail(core::AppError::msg("Ghostscript no está disponible. Instálalo desde Ajustes → Componentes."));
  fs::path scratch = fs::temp_directory_path() / ("lm-thumbs-" + core::uuid_v4());
  if (::mkdir(scratch.c_str(), 0700) != 0)
    return core::fail(core::AppError::msg("No se pudo crear la carpeta temporal: " +
                                          std::error_code(errno, std::generic_category()).message()));
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{scratch};
  auto code = run_ghostscript(*gs,
                              {"-sDEVICE=png16m", "-r" + std::to_string(kThumbnailDpi),
                               "-dLastPage=" + std::to_string(kThumbnailMaxPages),
                               gs_output_pattern_arg(scratch, "page", "-%04d.png"), gs_path_arg(path)},
                              ctx, external_time_limit_for(path));
  if (!code) {
    if (code.error().kind() != core::AppError::Kind::Message || !code.error().text().starts_with("Ghostscript: "))
      return core::fail(code.error());
    std::string text = code.error().text();
    if (text.starts_with("Ghostscript: ")) text.erase(0, 13);
    return core::fail(core::AppError::msg("No se pudo ejecutar Ghostscript (" + text + ")."));
  }
  if (*code != 0) return core::fail(core::AppError::msg("No se pudieron renderizar las páginas."));
  std::vector<std::pair<std::uint32_t, fs::path>> files;
  fs::directory_iterator it(scratch, ec), end;
  if (ec) return core::fail(core::AppError::msg("No se pudo leer la carpeta temporal: " + ec.message()));
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string stem = it->path().stem().native();
    if (core::lossy_path_text(stem) != stem) continue;
    if (auto n = page_number_of_stem(stem)) files.emplace_back(*n, it->path());
  }
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const auto& [n, file] : files) {
    auto bytes = core::read_whole_file(file);
    if (!bytes) return core::fail(core::AppError::msg(bytes.error().text()));
    out.push_back(base64_encode(*bytes));
  }
  return out;
}

}  // namespace lumanto::pdf
