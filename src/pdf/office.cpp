/*
 * Runs LibreOffice once per conversion and finds the file it produced. convert_office_to_pdf
 * resolves the program, gets a scratch folder, lets run_libreoffice_convert write there and copies
 * the result to the output, so a failed conversion never reaches the output file. The scratch
 * folder and the profile are each held by a guard that discards them on every return.
 */
#include "pdf/office.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "core/uuid.h"
#include "pdf/page_selection.h"
#include "core/temp_journal.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
// The profile folder as LibreOffice takes it: a file URI of its absolute path.
std::string file_url(const fs::path& path) { return core::file_uri(core::absolute_path(path).native()); }

// An empty path means there is nothing to discard; a caller clears `dir` to call the removal off.
struct RemoveOnExit {
  fs::path dir;
  ~RemoveOnExit() {
    if (!dir.empty()) core::discard_temp(dir);
  }
};
}  // namespace

// stderr goes first, so its lines take the two places before stdout's. With "Error: x" on stderr
// and "convert a" on stdout the answer is "Error: x" alone; with nothing left, a general hint
// stands in.
std::string libreoffice_error_detail(std::string_view stdout_text, std::string_view stderr_text) {
  std::string text = core::to_utf8_lossy(stderr_text) + "\n" + core::to_utf8_lossy(stdout_text);
  std::vector<std::string> kept;
  std::size_t i = 0;
  while (i <= text.size() && kept.size() < 2) {
    std::size_t j = text.find('\n', i);
    // The last line may lack a newline; it then ends at the text's end, and i moves one past it,
    // which stops the loop.
    if (j == std::string::npos) j = text.size();
    std::string_view line = trim_space(std::string_view(text).substr(i, j - i));
    i = j + 1;
    if (line.empty() || line.find("platform independent libraries") != std::string_view::npos ||
        line.starts_with("convert "))
      continue;
    kept.emplace_back(line);
  }
  if (kept.empty()) return "comprueba que LibreOffice esté instalado y que el PDF no esté dañado";
  return kept.size() == 1 ? kept[0] : kept[0] + " — " + kept[1];
}

// The output only decides which parent folder is created (a bare file name means "."); the scratch
// folder comes from create_scratch_folder, which isn't given that path.
core::Result<fs::path> libreoffice_temp_dir(const fs::path& output) {
  fs::path parent = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return core::fail(core::AppError::io(ec));
  return core::create_scratch_folder();
}

core::Result<fs::path> run_libreoffice_convert(const fs::path& soffice, const fs::path& input, const fs::path& folder,
                                               const LibreOfficeConversion& conversion, const ToolContext& ctx) {
  RemoveOnExit profile{fs::temp_directory_path() / ("lm-lo-profile-" + core::uuid_v4())};
  // mkdir fails on a name that exists, so the profile is a new folder that only this user can
  // open.
  if (::mkdir(profile.dir.c_str(), 0700) != 0) {
    // Cleared so that the guard doesn't discard a folder this run didn't make.
    profile.dir.clear();
    return core::fail(core::AppError::io(std::error_code(errno, std::generic_category())));
  }
  ExternalRun run;
  run.program = soffice;
  run.capture = true;
  run.args = {"-env:UserInstallation=" + file_url(profile.dir), "--headless", "--nologo", "--nolockcheck"};
  if (conversion.infilter) run.args.push_back("--infilter=" + *conversion.infilter);
  run.args.insert(run.args.end(),
                  {"--convert-to", conversion.convert_to, "--outdir", core::absolute_path(folder).native(),
                   core::absolute_path(input).native()});
  run.name = "LibreOffice";
  // A first start also builds the private profile: a minute more.
  run.time_limit = external_time_limit_for(input) + std::chrono::minutes(1);
  auto result = run_external(run, ctx);
  if (!result) {
    // Only an Io error is reworded with the program's name; other kinds go back unchanged, so
    // callers can still tell them apart.
    if (result.error().kind() != core::AppError::Kind::Io) return core::fail(result.error());
    return core::fail(core::AppError::msg("LibreOffice: " + result.error().text()));
  }
  std::string detail = libreoffice_error_detail(result->stdout_text, result->stderr_text);
  if (result->exit_code != 0)
    return core::fail(core::AppError::msg("LibreOffice no pudo convertir a " + conversion.convert_to + ": " + detail));
  struct Candidate {
    fs::path path;
    std::int64_t seconds;
  };
  // Exit code 0 doesn't prove that a file was written, so the folder is searched for one with the
  // wanted extension, in either case: "a.PDF" matches "pdf".
  std::vector<Candidate> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!it->is_regular_file(e) || e) continue;
    std::string ext = it->path().extension().native();
    if (ext.empty() || !core::iequals_ascii(std::string_view(ext).substr(1), conversion.convert_to)) continue;
    auto t = it->last_write_time(e);
    std::int64_t secs =
        e ? 0 : std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    candidates.push_back({it->path(), secs});
  }
  if (candidates.empty())
    return core::fail(core::AppError::msg("LibreOffice terminó sin generar un archivo ." + conversion.convert_to +
                                          ". " + detail));
  // The latest write ends up last. Times count in whole seconds, and within the same second the
  // stable sort keeps the folder's listing order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.seconds < b.seconds; });
  return candidates.back().path;
}

core::Result<void> convert_office_to_pdf(const fs::path& input, const fs::path& output, const ToolContext& ctx,
                                         const std::optional<std::string>& infilter) {
  auto soffice = resolve_component(Program::Libreoffice);
  if (!soffice) return core::fail(soffice.error());
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;
  auto dir = libreoffice_temp_dir(output);
  if (!dir) return core::fail(dir.error());
  // Held until the return, so the produced file is still there while it is copied.
  RemoveOnExit scratch{*dir};
  auto produced = run_libreoffice_convert(*soffice, input, *dir, {"pdf", infilter}, ctx);
  if (!produced) return core::fail(produced.error());
  return core::copy_file_into_place(*produced, output);
}

}  // namespace lumanto::pdf
