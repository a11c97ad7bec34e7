#pragma once
// Ghostscript runs: path arguments, the output-file argument, the check of
// what it wrote, and compress-pdf.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "pdf/document.h"
#include "pdf/programs.h"

namespace lumanto::pdf {

// The absolute path as Ghostscript gets it.
std::string gs_path_arg(const std::filesystem::path& path);
// "-sOutputFile=" and the absolute path with every "%" doubled, so that a
// name is never read as a page template.
std::string gs_output_file_arg(const std::filesystem::path& path);
// The same for a folder and file-name prefix followed by our own template
// ("-%03d.jpg"), which is kept as it is.
std::string gs_output_pattern_arg(const std::filesystem::path& folder, std::string_view prefix,
                                  std::string_view pattern);

inline constexpr const char* kNotSmallerText =
    "Completado: el PDF ya estaba optimizado; se conservó el original sin cambios";

// Runs Ghostscript with "-dSAFER -dBATCH -dNOPAUSE" and then `args`; answers
// its exit code. Not started: Message "Ghostscript: " and the system's text;
// a run past `time_limit` (zero: the base limit) fails with "…tardó demasiado…".
core::Result<int> run_ghostscript(const std::filesystem::path& gs, const std::vector<std::string>& args,
                                  const ToolContext& ctx, std::chrono::milliseconds time_limit = {});

// Pages from 1, first and last included.
struct PageRange {
  std::size_t first = 1;
  std::size_t last = 1;
  bool operator==(const PageRange&) const = default;
};

// How many Ghostscript runs a render of `pages` pages takes side by side: no
// more than `cores`, than `memory` holds at Ghostscript's own ceiling, or
// than leaves each run kMinPagesPerRun pages, since each run pays
// Ghostscript's start again; at least one.
inline constexpr std::size_t kMinPagesPerRun = 4;
std::size_t ghostscript_run_count(std::size_t pages, std::size_t cores, std::uint64_t memory);
// The pages split into `runs` ranges in order, their sizes differing by one at most.
std::vector<PageRange> split_pages(std::size_t pages, std::size_t runs);

// Runs Ghostscript once per range, side by side, each with `args` and then
// the range's -dFirstPage/-dLastPage and `tail(range)`; answers each run's
// exit code in range order. The first run that can't start, times out or is
// cancelled stops the others, and its error is the answer.
core::Result<std::vector<int>> run_ghostscript_ranges(const std::filesystem::path& gs, const std::vector<std::string>& args,
                                                      const std::vector<PageRange>& ranges,
                                                      const std::function<std::vector<std::string>(const PageRange&)>& tail,
                                                      const ToolContext& ctx);

// A private folder with an argument file that gives Ghostscript the password
// (never on the command line, where the process list would show it).
struct GsArgFile {
  std::filesystem::path dir;
  std::filesystem::path file;
  GsArgFile() = default;
  GsArgFile(const GsArgFile&) = delete;
  GsArgFile& operator=(const GsArgFile&) = delete;
  ~GsArgFile();
};
core::Result<void> write_password_argfile(GsArgFile& arg, std::string_view password);

// The page count Ghostscript reads from a PDF (with the password, if any);
// nothing when it can't read it (also when the password is missing or wrong).
std::optional<std::size_t> ghostscript_page_count(const std::filesystem::path& gs, const std::filesystem::path& input,
                                                  const std::string& password, const ToolContext& ctx);

// The pages of an input that a page-preserving run must keep, as the page
// count reports them. A file that needs a password fails with
// kPasswordNeededText; one the library can't read is counted by Ghostscript
// when `gs` is given; a file without pages is the Pdf "El PDF no tiene páginas".
// `read_by_library`, when given, says whether the library read it as it stands.
core::Result<std::size_t> input_page_count(const std::filesystem::path& input, const std::filesystem::path* gs,
                                           const ToolContext& ctx, bool* read_by_library = nullptr);

// An input as Ghostscript is to read it: the pages the page count reports.
// Where the library read the file with repairs (or its page tree is deeper
// than Ghostscript follows), that is a plain copy of those pages in a private
// folder (removed with this), so Ghostscript never reads a repair of its own;
// a file the library can't read at all is counted by Ghostscript (`gs`
// given) and read as it is. A file that needs a password fails with
// kPasswordNeededText.
struct GsInput {
  std::filesystem::path path;
  std::size_t pages = 0;
  bool read_by_library = false;  // read as it stands, without repairs
  GsArgFile scratch;
};
// `copy_pages`: the copy holds at most these first pages (0: all).
core::Result<std::unique_ptr<GsInput>> ghostscript_input(const std::filesystem::path& input,
                                                          const std::filesystem::path* gs, const ToolContext& ctx,
                                                          std::size_t copy_pages = 0);

// A written PDF that opens (with the password, if any), has pages, and has
// exactly `expected_pages` when given; answers its page count.
core::Result<std::size_t> check_pdf_output(const std::filesystem::path& path,
                                           std::optional<std::size_t> expected_pages = std::nullopt,
                                           const std::string& password = {});

// What a page-preserving Ghostscript rewrite does with its checked result:
// by default it replaces the output. Whatever it leaves of the temp is removed.
using AcceptGsOutput = std::function<core::Result<void>(const std::filesystem::path& temp)>;

// Ghostscript rewrites `input` with `args` (the device and its settings) into
// a temp sibling of `output`, which must open and keep `expected_pages` before
// `accept` takes it. Answers false, with nothing changed, when Ghostscript
// failed or wrote a wrong file; start, cancel and time-out errors come back as
// they are.
core::Result<bool> ghostscript_checked_write(const std::filesystem::path& gs, std::vector<std::string> args,
                                             const std::filesystem::path& input, const std::filesystem::path& output,
                                             std::size_t expected_pages, const ToolContext& ctx,
                                             const AcceptGsOutput& accept = {});

// Keeps the input (and copies it to the output) when Ghostscript's result is
// not smaller, and says so through the context's note.
core::Result<void> compress_pdf(const std::filesystem::path& input, const std::filesystem::path& output,
                                const ToolContext& ctx = {});

}  // namespace lumanto::pdf
