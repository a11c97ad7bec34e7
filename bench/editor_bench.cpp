// The PDF editor against the same work done by hand: a page preview beside
// the same Ghostscript command, the text objects of 200 pages beside
// pdftotext -bbox-layout, one direct edit of a 500-page PDF beside a qpdf
// rewrite, the OCR of a 10-page scan beside the same Ghostscript and
// Tesseract runs, and the host's memory with a 50 MB PDF open.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "core/process.h"
#include "lib/figure.h"
#include "pdf/editor/editor.h"
#include "pdf/editor/sessions.h"
#include "support/pdf_builder.h"

namespace fs = std::filesystem;
using namespace lumanto;
using pdf::editor::EditorSessions;

namespace {

// Pages of 40 lines of text; with `image_bytes`, each page also draws an
// image of that many bytes of noise.
std::string text_pdf(int pages, std::size_t image_bytes = 0) {
  std::vector<std::string> objs;
  // Object numbers follow from this count: a page takes two objects (page, content stream), or
  // three with its image.
  const int per_page = image_bytes ? 3 : 2;
  std::string kids;
  // Objects 1 to 3 are the catalog, the page tree and the font, so the first page is object 4.
  // Without images the pages are 4, 6, 8 and so on; with them 4, 7, 10. The references hold only
  // if the pushes below keep that order.
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + per_page * i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] /MediaBox [0 0 612 792] >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // The fixed seed gives the same noise, and so the same file, on each run of the benchmark.
  std::mt19937 rng(7);
  for (int i = 0; i < pages; ++i) {
    int first = 4 + per_page * i;
    std::string content;
    // Baselines go from y = 750 down to 750 - 15 * 39 = 165, inside the 792-point page.
    for (int l = 0; l < 40; ++l)
      content += fmt::format("BT /F1 10 Tf 72 {} Td (Line {} of page {} with some words) Tj ET\n", 750 - 15 * l, l, i + 1);
    std::string xobject;
    if (image_bytes) {
      content += "q 200 0 0 200 300 300 cm /Im0 Do Q\n";
      xobject = fmt::format(" /XObject << /Im0 {} 0 R >>", first + 2);
    }
    objs.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >>{} >> /Contents {} 0 R >>",
                               xobject, first + 1));
    // /Length counts the content alone, not the line break put before endstream.
    objs.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    if (image_bytes) {
      // The image is square with 3 bytes a pixel, rounded down: 1 MiB gives a side of 591, which
      // is 1,047,843 bytes.
      std::size_t side = static_cast<std::size_t>(std::sqrt(static_cast<double>(image_bytes) / 3));
      std::string data(side * side * 3, '\0');
      // Noise hardly compresses, and the stream names no filter, so the file really grows by the
      // size of its images.
      for (char& c : data) c = static_cast<char>(rng());
      objs.push_back(fmt::format("<< /Type /XObject /Subtype /Image /Width {0} /Height {0} /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 /Length {1} >>\nstream\n{2}\nendstream",
                                 side, data.size(), data));
    }
  }
  return testpdf::build_pdf(objs);
}

// The temporary stream closes at the end of the statement, so the file is complete before anything
// opens it.
void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Keeps the shortest run, the one least disturbed by other load. The start value of 1e30 gives way
// to the first real timing.
double best_ms(int runs, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// A program that can't be run gives its error text, one that exits non-zero its stderr. Either is
// only printed, and the caller goes on.
void run(const std::string& program, const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  core::ProcessOptions o;
  o.program = program;
  o.args = args;
  o.env = std::move(env);
  auto r = core::run_process(o);
  if (!r || r->exit_code != 0) fmt::print(stderr, "{} failed: {}\n", program, r ? r->stderr_text : r.error().text());
}

// Both figures must be in `unit`, since the ratio divides them directly: 110 beside 100 gives
// 1.10, and below 1 ours is the lower. The target is passed on as text and isn't checked here.
void report(const char* what, double ours, const char* peer, double theirs, const char* target, const char* unit = "ms") {
  fmt::print("{:<44} ours {:9.1f} {}   {} {:9.1f} {} (ratio {:.2f})\n", what, ours, unit, peer, theirs, unit, ours / theirs);
  bench::record_figure({.what = what, .value = ours, .unit = unit, .target = target, .peer = peer, .peer_value = theirs});
}

// Ends the program on failure, because the measurements that follow need the id.
std::string open_session(EditorSessions& sessions, const fs::path& path) {
  auto r = pdf::editor::editor_open(sessions, path.string());
  if (!r) {
    fmt::print(stderr, "open failed: {}\n", r.error().display());
    std::exit(1);
  }
  return (*r)["session_id"].get<std::string>();
}

// Resident memory of this process, in MiB.
double resident_mib() {
  // The kernel gives VmRSS in kB. std::stod skips the blanks before the number and stops at the
  // unit, and dividing by 1024 gives MiB. Without such a line the result is 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / "lm-editor-bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "home");
  // Set before the sessions exist, so that whatever is looked up through these variables, here or
  // in child processes, falls inside the directory removed at the end.
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "home/.local/share").c_str(), 1);
  const int runs = 5;
  EditorSessions sessions;

  // Memory added by a 50 MB PDF kept open in a session, measured first,
  // before other work leaves freed memory to reuse.
  write(dir / "50mb.pdf", text_pdf(50, std::size_t{1} << 20));
  double file_mib = static_cast<double>(fs::file_size(dir / "50mb.pdf")) / (1024.0 * 1024.0);
  // The string that text_pdf built was a temporary and is already destroyed, so it isn't part of
  // the live data at this baseline.
  double before = resident_mib();
  std::string id = open_session(sessions, dir / "50mb.pdf");
  (void)pdf::editor::editor_text_objects(sessions, id, 0);
  // Resident memory can also shrink between the two readings, so a negative difference counts as
  // 0.
  double added = std::max(resident_mib() - before, 0.0);
  report("host memory with a 50 MB PDF open", added, "the file's size", file_mib, "<=2.0x", "MiB");

  // Drops the large document's session before the timings start.
  sessions.map.clear();

  // A page preview at 1.35: the editor's whole command beside its gs run.
  write(dir / "20.pdf", text_pdf(20));
  id = open_session(sessions, dir / "20.pdf");
  double ours = best_ms(runs, [&] {
    // Pages count from 0 here and from 1 in Ghostscript, so 4 is its page 5. The scale matches
    // too: 1.35 * 72 = 97.2, hence -r97.
    auto r = pdf::editor::editor_render_page(sessions, id, 4, 1.35f);
    if (!r) fmt::print(stderr, "render failed: {}\n", r.error().display());
  });
  double theirs = best_ms(runs, [&] {
    run("/usr/bin/gs", {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r97", "-dUseCropBox", "-dFirstPage=5",
                        "-dLastPage=5", "-sOutputFile=" + (dir / "by-hand.png").string(), (dir / "20.pdf").string()});
  });
  report("editor_render_page at 1.35", ours, "gs by hand", theirs, "<=1.1x");

  // Text objects of every page of 200.
  write(dir / "200.pdf", text_pdf(200));
  id = open_session(sessions, dir / "200.pdf");
  // One timed run asks for all 200 pages, one call each, as the peer handles the whole file in one
  // process. The session was opened outside the timing, while pdftotext starts and reads the file
  // anew each run.
  ours = best_ms(runs, [&] {
    for (int p = 0; p < 200; ++p)
      if (auto r = pdf::editor::editor_text_objects(sessions, id, p); !r) fmt::print(stderr, "objects failed\n");
  });
  theirs = best_ms(runs, [&] {
    run("/usr/bin/pdftotext", {"-bbox-layout", (dir / "200.pdf").string(), (dir / "bbox.html").string()});
  });
  report("editor_text_objects of 200 pages", ours, "pdftotext -bbox-layout", theirs, "<=1.0x");

  // One direct edit of a 500-page PDF: rewrite, save, reload.
  write(dir / "500.pdf", text_pdf(500));
  id = open_session(sessions, dir / "500.pdf");
  pdf::editor::TextEdit edit;
  edit.object_id = "direct:0:0:3";
  edit.new_text = "Line 0 changed";
  // The session isn't reopened between runs, so the same edit is sent to it five times.
  ours = best_ms(runs, [&] {
    if (auto r = pdf::editor::editor_apply_text_edit(sessions, id, edit); !r)
      fmt::print(stderr, "edit failed: {}\n", r.error().display());
  });
  theirs = best_ms(runs, [&] { run("/usr/bin/qpdf", {(dir / "500.pdf").string(), (dir / "500-qpdf.pdf").string()}); });
  report("direct edit of a 500-page PDF", ours, "qpdf in.pdf out.pdf", theirs, "<=1.5x");

  // OCR of a 10-page scan: the scan made once, each run on a fresh session.
  write(dir / "10.pdf", text_pdf(10));
  // Turns each page into one picture at 100 dpi, 850 x 1100 pixels, so no text objects are left
  // and the words must be recognised.
  run("/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfimage24", "-r100",
                      "-sOutputFile=" + (dir / "scan.pdf").string(), (dir / "10.pdf").string()});
  const int ocr_runs = 2;
  ours = best_ms(ocr_runs, [&] {
    // Opening and closing the session are inside the timing, so they count towards our figure.
    std::string scan = open_session(sessions, dir / "scan.pdf");
    if (auto r = pdf::editor::editor_run_ocr(sessions, scan, std::string("spa+eng")); !r)
      fmt::print(stderr, "ocr failed: {}\n", r.error().display());
    pdf::editor::editor_close(sessions, scan);
  });
  theirs = best_ms(ocr_runs, [&] {
    fs::path work = dir / "ocr-by-hand";
    // Clears the page images and PDFs of the previous run; this small cost is part of the peer's
    // time.
    fs::remove_all(work);
    fs::create_directories(work);
    run("/usr/bin/gs", {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r200",
                        "-sOutputFile=" + (work / "page-%03d.png").string(), (dir / "scan.pdf").string()});
    std::vector<std::string> pages;
    for (int i = 0; i < 10; ++i) {
      // Ghostscript numbers its images from 1 and the outputs here count from 0: page-001.png
      // becomes ocr_0.pdf, Tesseract adding the extension. The pages run one after another, each
      // limited to one OpenMP thread.
      run("/usr/bin/tesseract", {(work / fmt::format("page-{:03}.png", i + 1)).string(), (work / fmt::format("ocr_{}", i)).string(),
                                 "-l", "spa+eng", "pdf"},
          {{"OMP_THREAD_LIMIT", "1"}});
      pages.push_back((work / fmt::format("ocr_{}.pdf", i)).string());
    }
    // qpdf starts from an empty document and takes the pages in list order, which is page order;
    // "--" ends the list before the output name.
    std::vector<std::string> args = {"--empty", "--pages"};
    args.insert(args.end(), pages.begin(), pages.end());
    args.insert(args.end(), {"--", (work / "joined.pdf").string()});
    run("/usr/bin/qpdf", args);
  });
  // best_ms gives milliseconds, so both figures are divided by 1000 to match the unit "s".
  report("editor_run_ocr of a 10-page scan", ours / 1000, "gs and tesseract by hand", theirs / 1000, "<=1.1x", "s");

  sessions.map.clear();
  fs::remove_all(dir);
  return 0;
}
