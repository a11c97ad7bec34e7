/*
 * Runs Ghostscript on PDF files and decides whether what it wrote can be used. A tool gets its
 * input through read_input, which may hand back a plain scratch copy instead of the user's file;
 * ghostscript_checked_write then runs Ghostscript and puts the result in place only after
 * check_pdf_output has opened it and compared its page count. compress_pdf follows that path from
 * end to end, with repair_pdf as its fallback. Scratch folders belong to GsArgFile objects, whose
 * destructor deletes them, so such an object must outlive each run that reads from its folder.
 */
#include "pdf/ghostscript.h"

#include <qpdf/QPDFExc.hh>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <fstream>
#include <system_error>

#include "components/components.h"
#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/uuid.h"
#include "pdf/document.h"
#include "pdf/page_ops.h"
#include "core/temp_journal.h"
#include "pdf/text/pdf_file.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
// Ghostscript reads a % in an output file name as the start of a page number format, so a literal
// one is doubled: "50%.pdf" becomes "50%%.pdf".
std::string double_percent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// A PostScript string literal of raw bytes.
std::string ps_string(std::string_view bytes) {
  // Parentheses and backslashes get a backslash, and bytes outside printable ASCII become three
  // octal digits: 0xE9 is written as \351. The loop takes unsigned chars because a negative char
  // would print as a much longer octal number.
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

// Declared ahead because write_password_argfile needs it; the definition stands further down, in
// this file's other unnamed namespace.
core::Result<void> make_private_folder(GsArgFile& arg);
}  // namespace

// Removes the folder with all it holds. An empty dir means that no folder was made, so there is
// nothing to delete.
GsArgFile::~GsArgFile() {
  std::error_code ignored;
  if (!dir.empty()) fs::remove_all(dir, ignored);
}

core::Result<void> write_password_argfile(GsArgFile& arg, std::string_view password) {
  // Ghostscript's argument files split at white space and strip quotes; a
  // password is always quoted, and one holding a quote can't be passed.
  if (password.find('"') != std::string_view::npos)
    return core::fail(core::AppError::validation("La contraseña no puede contener comillas (\")"));
  // The password travels in a file inside a folder of mode 0700, so it does not appear in the
  // argument list of the process.
  if (auto ok = make_private_folder(arg); !ok) return ok;
  arg.file = arg.dir / "args";
  std::ofstream out(arg.file, std::ios::binary);
  out << "\"-sPDFPassword=" << password << "\"\n";
  if (!out) return core::fail(core::AppError::io("no se pudo escribir el archivo de argumentos"));
  return {};
}

// Made absolute because the program runs with a working folder of its own, where a relative path
// would name another file. The leading slash also keeps a file name that starts with "-" or "@"
// from being read as an option.
std::string gs_path_arg(const fs::path& path) { return core::absolute_path(path).native(); }

std::string gs_output_file_arg(const fs::path& path) {
  return "-sOutputFile=" + double_percent(core::absolute_path(path).native());
}

// Only the folder and prefix have their % doubled; the one in the pattern is meant for
// Ghostscript. Folder /t, prefix "p%" and pattern "-%03d.png" give "-sOutputFile=/t/p%%-%03d.png".
std::string gs_output_pattern_arg(const fs::path& folder, std::string_view prefix, std::string_view pattern) {
  fs::path base = core::absolute_path(folder) / std::string(prefix);
  return "-sOutputFile=" + double_percent(base.native()) + std::string(pattern);
}

core::Result<int> run_ghostscript(const fs::path& gs, const std::vector<std::string>& args, const ToolContext& ctx,
                                  std::chrono::milliseconds time_limit) {
  ExternalRun run;
  run.program = gs;
  // These come before the caller's arguments because Ghostscript handles its arguments in order.
  // Without the batch and no-pause switches it would wait at a prompt instead of ending.
  run.args = {"-dSAFER", "-dBATCH", "-dNOPAUSE"};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.name = "Ghostscript";
  run.time_limit = time_limit;
  run.memory_limit = ghostscript_memory_limit();
  auto result = run_external(run, ctx);
  if (!result) {
    // Only a start failure is worded as Ghostscript's; cancel and time-out keep their own text.
    if (result.error().kind() != core::AppError::Kind::Io) return core::fail(result.error());
    return core::fail(core::AppError::msg("Ghostscript: " + result.error().text()));
  }
  // A non-zero code is passed on as a value: the caller decides whether that means a fallback or
  // an error.
  return result->exit_code;
}

// The scarcest of cores, memory and pages sets the number of runs. With 8 cores, memory for 3 runs
// and pages enough for 5, the answer is 3; when one of them gives 0, a single run is still made.
std::size_t ghostscript_run_count(std::size_t pages, std::size_t cores, std::uint64_t memory) {
  std::size_t by_pages = pages / kMinPagesPerRun;
  std::size_t by_memory = static_cast<std::size_t>(memory / ghostscript_memory_limit());
  return std::max<std::size_t>(1, std::min({cores, by_memory, by_pages}));
}

// Cuts pages 1 to n into consecutive ranges, both ends included, whose sizes differ by one at
// most; the first ones take the remainder. Ten pages in 3 runs give 1-4, 5-7 and 8-10. More runs
// than pages are cut down to one page each, and zero pages give an empty list.
std::vector<PageRange> split_pages(std::size_t pages, std::size_t runs) {
  std::vector<PageRange> ranges;
  runs = std::max<std::size_t>(1, std::min(runs, pages));
  std::size_t first = 1;
  for (std::size_t i = 0; i < runs && first <= pages; ++i) {
    std::size_t size = pages / runs + (i < pages % runs ? 1 : 0);
    ranges.push_back({first, first + size - 1});
    first += size;
  }
  return ranges;
}

core::Result<std::vector<int>> run_ghostscript_ranges(const fs::path& gs, const std::vector<std::string>& args,
                                                      const std::vector<PageRange>& ranges,
                                                      const std::function<std::vector<std::string>(const PageRange&)>& tail,
                                                      const ToolContext& ctx) {
  // Raised by the first run that returns an error, and seen by the others through their cancel
  // check. A non-zero exit code does not raise it.
  std::atomic<bool> stop{false};
  ToolContext each = ctx;
  each.cancelled = [&] { return stop.load() || ctx.is_cancelled(); };
  std::vector<std::optional<core::Result<int>>> results(ranges.size());
  {
    // The inner block matters: the jthreads join when this vector is destroyed, so every slot of
    // results is filled before it is read below. Each thread writes only its own slot, which is
    // why there is no lock.
    std::vector<std::jthread> runs;
    runs.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      runs.emplace_back([&, i] {
        std::vector<std::string> run_args = args;
        run_args.push_back("-dFirstPage=" + std::to_string(ranges[i].first));
        run_args.push_back("-dLastPage=" + std::to_string(ranges[i].last));
        // Called from several threads at once, so tail must not change shared state without its
        // own locking.
        for (auto& a : tail(ranges[i])) run_args.push_back(std::move(a));
        auto code = run_ghostscript(gs, run_args, each);
        if (!code) stop = true;
        results[i] = std::move(code);
      });
    }
  }
  // Checked before the results, so that a job the user cancelled is reported as such whatever the
  // single runs returned.
  if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
  std::vector<int> codes;
  // The run that failed on its own speaks, not one that was stopped for it.
  for (auto& r : results)
    if (!*r && r->error().kind() != core::AppError::Kind::Cancelled) return core::fail(r->error());
  for (auto& r : results) {
    if (!*r) return core::fail(r->error());
    codes.push_back(**r);
  }
  return codes;
}

// Asks Ghostscript itself for the page count through a one-line PostScript program. Whatever goes
// wrong gives nullopt, a cancelled job included, so a caller that must tell the two apart checks
// ctx afterwards.
std::optional<std::size_t> ghostscript_page_count(const fs::path& gs, const fs::path& input,
                                                  const std::string& password, const ToolContext& ctx) {
  std::string file = core::absolute_path(input).native();
  // The read permission is a ":"-separated list.
  if (file.find(':') != std::string::npos) return std::nullopt;
  // Lives until the function returns, since Ghostscript reads the password file during the run
  // below.
  GsArgFile argfile;
  // The safer mode blocks file reads from PostScript code, so this one file is permitted by name.
  // The program ends with quit, which does the work of the batch switch here.
  std::vector<std::string> args = {"-q", "-dNODISPLAY", "-dSAFER", "--permit-file-read=" + file};
  if (!password.empty()) {
    if (!write_password_argfile(argfile, password)) return std::nullopt;
    args.push_back("@" + argfile.file.native());
  }
  args.insert(args.end(), {"-c", ps_string(file) + " (r) file runpdfbegin pdfpagecount = quit"});
  ExternalRun run;
  run.program = gs;
  run.args = std::move(args);
  run.capture = true;
  run.name = "Ghostscript";
  run.time_limit = external_time_limit_for(input);
  run.memory_limit = ghostscript_memory_limit();
  auto result = run_external(run, ctx);
  if (!result || result->exit_code != 0) return std::nullopt;
  // The count is the last line; Ghostscript's own notes come before it.
  std::string_view out = result->stdout_text;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.remove_suffix(1);
  std::size_t start = out.find_last_of('\n');
  std::string_view last = start == std::string_view::npos ? out : out.substr(start + 1);
  // Nine digits at most keep the sum below within range on every platform; a longer or non-numeric
  // last line is not taken as a count.
  if (last.empty() || last.size() > 9) return std::nullopt;
  std::size_t n = 0;
  for (char c : last) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  // 0 is also what an input that needs a password gives.
  if (n == 0) return std::nullopt;
  return n;
}

namespace {
core::Result<void> make_private_folder(GsArgFile& arg) {
  arg.dir = fs::temp_directory_path() / ("lm-gs-" + core::uuid_v4());
  // mkdir fails on a folder that already exists, so one made by somebody else is not taken over.
  // Clearing dir on failure keeps the destructor from deleting it.
  if (::mkdir(arg.dir.c_str(), 0700) != 0) {
    arg.dir.clear();
    return core::fail(core::AppError::io(std::error_code(errno, std::generic_category())));
  }
  return {};
}

// Ghostscript gives up on a page tree far deeper than any writer makes.
constexpr int kGsTreeDepth = 64;

// Walks the tree with a stack of its own, so a very deep one can't exhaust the call stack. The
// root counts as level 0: with a limit of 64, a node with children at level 64 is too deep. A tree
// that can't be read counts as too deep, which makes read_input write a copy.
bool deeper_than(QPDF& q, int levels) {
  try {
    std::vector<std::pair<QPDFObjectHandle, int>> stack = {{q.getRoot().getKey("/Pages"), 0}};
    std::set<QPDFObjGen> seen;
    while (!stack.empty()) {
      auto [node, depth] = stack.back();
      stack.pop_back();
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (!node.isDictionary() || !kids.isArray()) continue;
      // A node already visited is skipped, which ends the walk on a tree that loops back on
      // itself.
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
      if (depth >= levels) return true;
      for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) stack.emplace_back(kids.getArrayItem(i), depth + 1);
    }
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

// One reading for every tool: the library's, with its repairs.
core::Result<std::unique_ptr<GsInput>> read_input(const fs::path& input, const fs::path* gs, const ToolContext& ctx,
                                                  bool copy, std::size_t copy_pages) {
  if (auto ok = core::validate_pdf_path(input); !ok) return core::fail(ok.error());
  std::string text = core::lossy_path_text(input);
  if (!std::ifstream(input, std::ios::binary))
    return core::fail(core::AppError::pdf("No se pudo abrir " + text + ": error de lectura"));
  auto in = std::make_unique<GsInput>();
  // Stays the user's own file unless a copy is written at the end.
  in->path = input;
  auto doc = load_pdf_document(input);
  if (!doc) {
    // Ghostscript reads some files that the library gives up on.
    if (gs == nullptr || doc.error().kind() != core::AppError::Kind::Pdf) return core::fail(doc.error());
    if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
    auto n = ghostscript_page_count(*gs, input, {}, ctx);
    // The count comes back empty for a cancelled run too; without this second check the user would
    // see the library's error instead of the cancellation.
    if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
    if (!n) return core::fail(doc.error());
    in->pages = *n;
    return in;
  }
  auto pages = list_pdf_pages(*doc);
  if (pages.empty()) return core::fail(core::AppError::pdf("El PDF no tiene páginas"));
  in->pages = pages.size();
  in->read_by_library = !pages_read_with_repairs(*doc);
  // A copy is made only when the caller wants one and the original either needed repairs or nests
  // too deeply for Ghostscript.
  if (!copy || (in->read_by_library && !deeper_than(doc->qpdf(), kGsTreeDepth))) return in;
  // Shortens the copy only: in->pages was set before and keeps the full count. With 500 pages and
  // copy_pages at 10, the copy holds 10 and pages still says 500. Zero means no limit.
  if (copy_pages > 0 && pages.size() > copy_pages) pages.resize(copy_pages);
  // The folder belongs to the returned object, so an early return on error removes it as well.
  if (auto ok = make_private_folder(in->scratch); !ok) return core::fail(ok.error());
  in->path = in->scratch.dir / "input.pdf";
  if (auto written = write_pages_copy(*doc, pages, in->path); !written) return core::fail(written.error());
  return in;
}
}  // namespace

// The caller keeps the returned object for as long as it uses its path, which may lie in the
// scratch folder deleted with it.
core::Result<std::unique_ptr<GsInput>> ghostscript_input(const fs::path& input, const fs::path* gs,
                                                          const ToolContext& ctx, std::size_t copy_pages) {
  return read_input(input, gs, ctx, true, copy_pages);
}

core::Result<std::size_t> input_page_count(const fs::path& input, const fs::path* gs, const ToolContext& ctx,
                                           bool* read_by_library) {
  // Set first, so that a failed call leaves false rather than the caller's old value.
  if (read_by_library != nullptr) *read_by_library = false;
  auto in = read_input(input, gs, ctx, false, 0);
  if (!in) return core::fail(in.error());
  if (read_by_library != nullptr) *read_by_library = (*in)->read_by_library;
  return (*in)->pages;
}

core::Result<std::size_t> check_pdf_output(const fs::path& path, std::optional<std::size_t> expected_pages,
                                           const std::string& password) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return core::fail(core::AppError::pdf("no se generó el archivo de salida"));
  PdfDocument loaded;
  const std::string name = core::lossy_path_text(path);
  try {
    text::open_pdf_file(loaded.qpdf(), path, name.c_str(), password.empty() ? nullptr : password.c_str());
  } catch (const std::exception& e) {
    return core::fail(core::AppError::pdf("No se pudo abrir " + name + ": " + unreadable_pdf_reason(e, name)));
  }
  auto* doc = &loaded;
  std::size_t pages = list_pdf_pages(*doc).size();
  if (pages == 0) return core::fail(core::AppError::pdf("el archivo de salida no tiene páginas"));
  if (!page_tree_is_true(doc->qpdf()) || !written_whole(doc->qpdf()))
    return core::fail(core::AppError::pdf("el archivo de salida no tiene un árbol de páginas válido"));
  // Catches output that opens well but has lost or gained pages; without an expected count, any
  // number above zero passes.
  if (expected_pages && pages != *expected_pages)
    return core::fail(core::AppError::pdf("el archivo de salida tiene " + std::to_string(pages) +
                                          " páginas y la entrada " + std::to_string(*expected_pages)));
  return pages;
}

// Has three outcomes. An error means that the run could not start, was cancelled or timed out, or
// that the result could not be put in place; false means that Ghostscript ran but gave no usable
// file, so the caller may try another way; true means that the result was accepted. The output is
// not touched before the check has passed.
core::Result<bool> ghostscript_checked_write(const fs::path& gs, std::vector<std::string> args, const fs::path& input,
                                             const fs::path& output, std::size_t expected_pages,
                                             const ToolContext& ctx, const AcceptGsOutput& accept) {
  // Ghostscript writes into our scratch folder and never onto its own input.
  auto made = core::scratch_file();
  if (!made) return core::fail(made.error());
  const fs::path temp = *made;
  // Output before input: Ghostscript starts on a file as soon as it meets it, so options placed
  // after it would come too late.
  args.push_back(gs_output_file_arg(temp));
  args.push_back(gs_path_arg(input));
  auto code = run_ghostscript(gs, args, ctx, external_time_limit_for(input));
  if (!code) {
    core::discard_temp(temp);
    return core::fail(code.error());
  }
  if (*code != 0 || !check_pdf_output(temp, expected_pages)) {
    core::discard_temp(temp);
    return false;
  }
  auto taken = accept ? accept(temp) : core::replace_file(temp, output);
  // An accept that kept another file leaves the temp where it was.
  std::error_code ec;
  if (!taken || fs::symlink_status(temp, ec).type() != fs::file_type::not_found) core::discard_temp(temp);
  if (!taken) return core::fail(taken.error());
  return true;
}

core::Result<void> compress_pdf(const fs::path& input, const fs::path& output, const ToolContext& ctx) {
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;
  auto gs = resolve_component(Program::Ghostscript);
  // A file that needs a password fails here, before anything is written.
  if (!gs) {
    // Called for its error alone; the count is not used.
    if (auto counted = input_page_count(input, nullptr, ctx); !counted) return core::fail(counted.error());
    return repair_pdf(input, output);
  }
  auto read = ghostscript_input(input, &*gs, ctx);
  if (!read) return core::fail(read.error());
  const bool sound_input = (*read)->read_by_library;
  // Compares with the user's own file, not with the scratch copy that Ghostscript may have read.
  auto keep_smaller = [&](const fs::path& temp) -> core::Result<void> {
    std::error_code ec;
    auto before = fs::file_size(input, ec);
    // The second size is asked for only if the first succeeded, because a successful call would
    // clear the earlier error. If either size is unknown, Ghostscript's result is used.
    auto after = ec ? 0 : fs::file_size(temp, ec);
    // Only an input the library reads is worth keeping over a larger result:
    // for one that only Ghostscript can read, its rewrite is the repair.
    if (!ec && after >= before && sound_input) {
      // Nothing gained: the input stays as it is, and so does its copy.
      if (ctx.note) ctx.note(kNotSmallerText);
      // When input and output are the same file there is nothing to copy.
      if (fs::equivalent(input, output, ec)) return {};
      return core::copy_file_into_place(input, output);
    }
    // The last chance to cancel before the output is replaced.
    if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
    return core::replace_file(temp, output);
  };
  auto written = ghostscript_checked_write(
      *gs, {"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4", "-dPDFSETTINGS=/ebook"}, (*read)->path, output, (*read)->pages, ctx,
      keep_smaller);
  if (!written) return core::fail(written.error());
  if (!*written) {
    // A Ghostscript that fails even its version test is broken, not this
    // file: a plain rewrite would pass for a compression that never ran.
    auto health = components::probe_component_health(components::ComponentId::of(Program::Ghostscript), *gs,
                                                      components::kPathCheckTimeout);
    // A probe that gives no answer does not count as broken; the plain rewrite below is then still
    // tried.
    if (health && !health->healthy)
      return core::fail(core::AppError::msg("No se pudo comprimir el PDF: Ghostscript no funciona (" + health->message +
                                            "). Revísalo en Ajustes → Componentes."));
    return repair_pdf(input, output);
  }
  return {};
}

}  // namespace lumanto::pdf
