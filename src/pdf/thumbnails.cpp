#include "pdf/thumbnails.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/log.h"
#include "core/path_rules.h"
#include "core/uuid.h"
#include "pdf/document.h"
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

std::string page_file_name(std::uint32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%04u.png", n);
  return name;
}

// A PNG written to its end: a run stopped while writing leaves a cut file.
constexpr std::string_view kPngEnd("IEND\xAE\x42\x60\x82", 8);
bool whole_png(std::string_view bytes) { return bytes.starts_with("\x89PNG") && bytes.ends_with(kPngEnd); }

// Stops the run once a page takes too long or the whole run does. Ghostscript
// writes each page's file as the page is done, so a new file starts the next
// page's time.
class PageWatch {
 public:
  PageWatch(fs::path scratch, const ThumbnailLimits& limits)
      : scratch_(std::move(scratch)), limits_(limits), started_(Clock::now()), page_started_(started_) {}

  bool past_limit() {
    const auto now = Clock::now();
    std::error_code ec;
    while (fs::exists(scratch_ / page_file_name(pages_seen_ + 1), ec)) {
      ++pages_seen_;
      page_started_ = now;
    }
    // The first page's time holds Ghostscript's start, which a busy machine
    // stretches: it has the whole run's budget, later pages their own.
    // A page whose file is still being written is let finish: stopped there,
    // the run would lose the page it has just rendered.
    const bool page_over = pages_seen_ > 0 && now - page_started_ > limits_.page && newest_page_written();
    if (page_over || now - started_ > limits_.job) stopped_ = true;
    return stopped_;
  }
  bool stopped() const { return stopped_; }
  // The newest page's file ends as a whole PNG does.
  bool newest_page_written() const {
    std::ifstream in(scratch_ / page_file_name(pages_seen_), std::ios::binary | std::ios::ate);
    if (!in || in.tellg() < 8) return false;
    char tail[8];
    in.seekg(-8, std::ios::end);
    return in.read(tail, sizeof tail) && std::string_view(tail, sizeof tail) == kPngEnd;
  }
  std::uint32_t pages_seen() const { return pages_seen_; }
  std::chrono::milliseconds left() const {
    return limits_.job - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  }

 private:
  using Clock = std::chrono::steady_clock;
  fs::path scratch_;
  ThumbnailLimits limits_;
  Clock::time_point started_, page_started_;
  std::uint32_t pages_seen_ = 0;
  bool stopped_ = false;
};
}  // namespace

std::string base64_encode(std::string_view bytes) { return core::base64_encode(bytes); }

core::Result<std::vector<std::string>> pdf_page_thumbnails(const fs::path& path, const ToolContext& ctx,
                                                           const ThumbnailLimits& limits) {
  if (auto ok = core::validate_pdf_path(path); !ok) return core::fail(ok.error());
  auto gs = resolve_component(Program::Ghostscript);
  if (!gs) return core::fail(gs.error());
  std::error_code ec;
  if (!fs::is_regular_file(*gs, ec))
    return core::fail(core::AppError::msg("Ghostscript no está disponible. Instálalo desde Ajustes → Componentes."));
  fs::path scratch = fs::temp_directory_path() / ("lm-thumbs-" + core::uuid_v4());
  if (::mkdir(scratch.c_str(), 0700) != 0)
    return core::fail(core::AppError::msg("No se pudo crear la carpeta temporal: " + core::errno_text(errno)));
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{scratch};
  // The budget is the whole job's: loading, repairing and copying the file
  // count as much as rendering it.
  PageWatch watch(scratch, limits);
  ToolContext watched = ctx;
  watched.cancelled = [&] { return ctx.is_cancelled() || watch.past_limit(); };
  // The pages rendered are the ones the page count names: where Ghostscript
  // would read the file its own way, it renders a plain copy of them.
  auto read = ghostscript_input(path, nullptr, watched, kThumbnailMaxPages);
  if (!read) return core::fail(read.error());

  // The watch ends the run; the time limit only backs it up.
  const std::chrono::milliseconds backup = std::max(watch.left(), std::chrono::milliseconds(0)) + std::chrono::seconds(5);
  watched.time_limit = ctx.time_limit.count() > 0 ? std::min(ctx.time_limit, backup) : backup;
  // An image needs no ToUnicode map, and a crafted one can take gigabytes to build.
  auto code = run_ghostscript(*gs,
                              {"-sDEVICE=png16m", "-dIgnoreToUnicode", "-r" + std::to_string(kThumbnailDpi),
                               "-dLastPage=" + std::to_string(kThumbnailMaxPages),
                               gs_output_pattern_arg(scratch, "page", "-%04d.png"), gs_path_arg((*read)->path)},
                              watched);
  const bool stopped = watch.stopped() && !ctx.is_cancelled();
  if (stopped) {
    log::info("lumanto_desktop_lib::pdf::thumbnails", "thumbnails stopped at their time limit",
              {{"pages_rendered", std::to_string(watch.pages_seen())}});
  } else if (!code) {
    if (code.error().kind() != core::AppError::Kind::Message || !code.error().text().starts_with("Ghostscript: "))
      return core::fail(code.error());
    std::string text = code.error().text();
    if (text.starts_with("Ghostscript: ")) text.erase(0, 13);
    return core::fail(core::AppError::msg("No se pudo ejecutar Ghostscript (" + text + ")."));
  }
  if (!stopped && *code != 0) return core::fail(core::AppError::msg("No se pudieron renderizar las páginas."));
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
  if (!stopped && files.empty()) return core::fail(core::AppError::msg("No se pudieron renderizar las páginas."));
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const auto& [n, file] : files) {
    auto bytes = core::read_whole_file(file);
    if (!bytes) return core::fail(core::AppError::msg(bytes.error().text()));
    // Only the page being written when the run stopped can be cut short.
    if (stopped && !whole_png(*bytes)) break;
    out.push_back(base64_encode(*bytes));
  }
  return out;
}

}  // namespace lumanto::pdf
