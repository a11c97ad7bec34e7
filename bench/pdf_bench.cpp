// Whole-operation timings of the PDF suite against the fastest command-line
// peers on the same inputs (qpdf, poppler's pdfunite/pdfseparate, mutool):
// merge of 50 PDFs of 20 pages, split and rotation of a 500-page PDF, PDF to
// JPG of 100 pages, and the page count of a 1,000-page PDF. A peer that isn't
// installed is left out.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "core/process.h"
#include "lib/figure.h"
#include "pdf/document.h"
#include "pdf/page_ops.h"
#include "pdf/tools/merge.h"
#include "pdf/tools/tool_table.h"

namespace fs = std::filesystem;
using namespace lumanto;

namespace {

// A document of `pages` pages with a shared font, a content stream each and
// a link from every page to the first, as tables of contents have.
std::string make_pdf(int pages) {
  std::vector<std::string> objs;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] /MediaBox [0 0 612 792] >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    std::string content;
    for (int l = 0; l < 40; ++l) content += fmt::format("BT /F1 10 Tf 72 {} Td (Line {} of page {}) Tj ET\n", 750 - 15 * l, l, i + 1);
    objs.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R "
                               "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [4 0 R /Fit] >>] >>",
                               5 + 2 * i));
    objs.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objs[i]);
  }
  std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objs.size() + 1);
  for (auto off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objs.size() + 1, xref);
  return out;
}

void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The best of `runs` timings, in milliseconds.
double best_ms(int runs, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

struct Peer {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  const char* target = "";  // our ratio to this peer, for the summary table
};

// Runs one peer; its own exit codes for "done with warnings" count as done.
void run_peer(const Peer& peer) {
  core::ProcessOptions o;
  o.program = peer.program;
  o.args = peer.args;
  auto r = core::run_process(o);
  if (!r || (r->exit_code != 0 && r->exit_code != 3))
    fmt::print(stderr, "{} failed: {}\n", peer.name, r ? r->stderr_text : r.error().text());
}

void must(const core::Result<void>& r) {
  if (!r) fmt::print(stderr, "failed: {}\n", r.error().display());
}

// Ours and each installed peer taken in turns, round after round, so that a
// busy moment of the machine falls on all of them; the best of each is
// printed with our ratio to it. A slow peer (pdfseparate copies the whole
// document per page) runs in the first round only.
void report(const char* what, const std::function<void()>& ours_fn, const std::vector<Peer>& peers, int runs) {
  std::vector<const Peer*> installed;
  for (const auto& peer : peers)
    if (fs::exists(peer.program)) installed.push_back(&peer);
  double ours = 1e30;
  std::vector<double> theirs(installed.size(), 1e30);
  for (int round = 0; round < runs; ++round) {
    ours = std::min(ours, best_ms(1, ours_fn));
    for (std::size_t i = 0; i < installed.size(); ++i)
      if (round == 0 || theirs[i] < 2000) theirs[i] = std::min(theirs[i], best_ms(1, [&] { run_peer(*installed[i]); }));
  }
  std::string line = fmt::format("{:<30} ours {:8.1f} ms", what, ours);
  for (std::size_t i = 0; i < installed.size(); ++i) {
    const Peer& peer = *installed[i];
    line += fmt::format("   {} {:.1f} ms (ratio {:.2f})", peer.name, theirs[i], ours / theirs[i]);
    bench::record_figure({.what = what, .value = ours, .unit = "ms", .target = peer.target, .peer = peer.name, .peer_value = theirs[i]});
  }
  fmt::print("{}\n", line);
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / "lm-pdf-bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "split-ours");
  fs::create_directories(dir / "split-qpdf");
  std::vector<fs::path> inputs;
  std::string twenty = make_pdf(20);
  for (int i = 0; i < 50; ++i) {
    inputs.push_back(dir / fmt::format("in-{:02}.pdf", i));
    write(inputs.back(), twenty);
  }
  write(dir / "500.pdf", make_pdf(500));
  write(dir / "1000.pdf", make_pdf(1000));
  const int runs = 5;

  auto merge = [&] { must(pdf::merge_pdfs(inputs, dir / "merged-ours.pdf")); };
  Peer qpdf_merge{"qpdf", "/usr/bin/qpdf", {"--empty", "--pages"}, "<=1.2x"};
  Peer unite{"pdfunite", "/usr/bin/pdfunite", {}};
  Peer mutool_merge{"mutool", "/usr/bin/mutool", {"merge", "-o", (dir / "merged-mutool.pdf").string()}};
  for (const auto& p : inputs) {
    qpdf_merge.args.push_back(p.string());
    unite.args.push_back(p.string());
    mutool_merge.args.push_back(p.string());
  }
  qpdf_merge.args.insert(qpdf_merge.args.end(), {"--", (dir / "merged-qpdf.pdf").string()});
  unite.args.push_back((dir / "merged-pdfunite.pdf").string());
  report("merge 50 x 20 pages", merge, {qpdf_merge, unite, mutool_merge}, runs);

  auto split = [&] {
    auto r = pdf::run_pdf_tool_task("split-pdf", {dir / "500.pdf"}, dir / "split-ours", {});
    if (!r) fmt::print(stderr, "split failed: {}\n", r.error().display());
  };
  fs::create_directories(dir / "split-poppler");
  report("split 500 pages", split,
         {{"qpdf", "/usr/bin/qpdf", {"--split-pages", (dir / "500.pdf").string(), (dir / "split-qpdf" / "p-%d.pdf").string()}, "<=1.0x"},
          {"pdfseparate", "/usr/bin/pdfseparate", {(dir / "500.pdf").string(), (dir / "split-poppler" / "p-%d.pdf").string()}}},
         runs);

  report("rotate 500 pages", [&] { must(pdf::rotate_pdf(dir / "500.pdf", 90, "all", dir / "rot-ours.pdf")); },
         {{"qpdf", "/usr/bin/qpdf", {(dir / "500.pdf").string(), "--rotate=+90", (dir / "rot-qpdf.pdf").string()}, "<=1.2x"}}, runs);

  // PDF to JPG of 100 pages at 150 dpi, beside Ghostscript run by hand once
  // over every page with the same device and resolution (ours runs it over
  // page ranges side by side) and pdftoppm at that resolution.
  write(dir / "100.pdf", make_pdf(100));
  for (const char* sub : {"jpg-ours", "jpg-gs", "jpg-poppler"}) fs::create_directories(dir / sub);
  const int jpg_runs = 5;
  auto jpg = [&] {
    auto r = pdf::run_pdf_tool_task("pdf-to-jpg", {dir / "100.pdf"}, dir / "jpg-ours" / "p.jpg", {});
    if (!r || r->size() != 100) fmt::print(stderr, "pdf-to-jpg failed: {}\n", r ? std::to_string(r->size()) + " pages" : r.error().display());
  };
  report("pdf-to-jpg 100 pages", jpg,
         {{"gs", "/usr/bin/gs",
           {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r150", "-sOutputFile=" + (dir / "jpg-gs" / "p-%03d.jpg").string(),
            (dir / "100.pdf").string()},
           "<=1.1x"},
          {"pdftoppm", "/usr/bin/pdftoppm", {"-jpeg", "-r", "150", (dir / "100.pdf").string(), (dir / "jpg-poppler" / "p").string()}, "<=1.0x"}},
         jpg_runs);

  double count = best_ms(runs, [&] {
    auto doc = pdf::load_pdf_document(dir / "1000.pdf");
    if (!doc || pdf::list_pdf_pages(*doc).size() != 1000) fmt::print(stderr, "page count failed\n");
  });
  fmt::print("{:<34} ours {:8.1f} ms\n", "pdf_page_count of 1,000 pages", count);
  bench::record_figure({.what = "pdf_page_count of 1,000 pages", .value = count, .unit = "ms", .target = "<30"});
  std::string sizes = fmt::format("merged sizes: ours {} bytes", fs::file_size(dir / "merged-ours.pdf"));
  for (const char* peer : {"qpdf", "pdfunite", "mutool"})
    if (fs::exists(dir / fmt::format("merged-{}.pdf", peer)))
      sizes += fmt::format(", {} {} bytes", peer, fs::file_size(dir / fmt::format("merged-{}.pdf", peer)));
  fmt::print("{}\n", sizes);
  fs::remove_all(dir);
  return 0;
}
