// Whole-process timings of the PDF text engine, compared by bench/pdf_text.sh
// with poppler's pdftotext and qpdf's overlay:
//   pdf_text_bench runs <in.pdf>             text runs of every page
//   pdf_text_bench watermark <in.pdf> <out>  a translucent diagonal text on every page
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <cstdio>
#include <string>

#include "pdf/document.h"
#include "pdf/text/pdf_access.h"
#include "pdf/text/text.h"

using namespace lumanto::pdf::text;

namespace {

// One font cache is handed to the extraction of every page instead of a new one each time. The
// printed totals show that two runs did the same work.
int runs(const char* path) {
  QPDF doc;
  doc.setSuppressWarnings(true);
  doc.processFile(path);
  FontCache cache;
  std::size_t count = 0, chars = 0;
  for (auto& page : document_pages(doc)) {
    PageTextRuns r = extract_text_runs(doc, page.getObjGen(), &cache);
    count += r.runs.size();
    chars += r.visible_char_count;
  }
  std::printf("%zu runs, %zu visible characters\n", count, chars);
  return 0;
}

// Each page gets its resources first, then the drawing operators that name them. A failure on any
// page returns 1 before the save, so no output is written.
int watermark(const char* in, const char* out) {
  QPDF doc;
  doc.setSuppressWarnings(true);
  doc.processFile(in);
  const std::string text = encode_win_ansi("CONFIDENCIAL");
  // One indirect object serves all pages. /ca sets the opacity of fills and /CA that of strokes.
  QPDFObjectHandle alpha = doc.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /ExtGState /ca 0.2 /CA 0.2 >>"));
  for (auto& helper : QPDFPageDocumentHelper(doc).getAllPages()) {
    const QPDFObjGen page = helper.getObjectHandle().getObjGen();
    auto font = ensure_helvetica_font(doc, page, true, false);
    if (!font) return 1;
    if (!page_has_resource(doc, page, "ExtGState", "LmWmAlpha") &&
        !add_page_resource(doc, page, "ExtGState", "LmWmAlpha", alpha))
      return 1;
    // Without a MediaBox the page is taken as US Letter.
    auto box = inherited_page_box(doc, page, "MediaBox").value_or(std::array<float, 4>{0, 0, 612, 792});
    // The angle of the page's diagonal: 612 x 792 gives about 52 degrees.
    const float w = box[2] - box[0], h = box[3] - box[1], a = std::atan2(h, w);
    // Comes before the append, so that it acts on the page's own content and not on the watermark.
    if (!isolate_page_content(doc, page)) return 1;
    // q and Q confine the opacity to the watermark. Tm rotates by the angle and starts 15% in from
    // the lower left corner, at (91.8, 118.8) on a Letter page.
    std::vector<ContentOperation> ops = {
        {"q", {}},
        {"gs", {ContentObject::make_name("LmWmAlpha")}},
        {"BT", {}},
        {"Tf", {ContentObject::make_name(*font), ContentObject::make_real(72)}},
        {"Tm",
         {ContentObject::make_real(std::cos(a)), ContentObject::make_real(std::sin(a)),
          ContentObject::make_real(-std::sin(a)), ContentObject::make_real(std::cos(a)),
          ContentObject::make_real(box[0] + w * 0.15f), ContentObject::make_real(box[1] + h * 0.15f)}},
        {"Tj", {ContentObject::make_string(text, true)}},
        {"ET", {}},
        {"Q", {}}};
    if (!append_annotation_content(doc, page, write_content(ops))) return 1;
  }
  auto saved = lumanto::pdf::write_pdf_file(doc, out);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().display().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // QPDF throws on a file it can't read, which ends here as exit code 1; wrong arguments give 2.
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "runs" && argc == 3) return runs(argv[2]);
    if (mode == "watermark" && argc == 4) return watermark(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: pdf_text_bench runs <in.pdf> | watermark <in.pdf> <out.pdf>\n");
  return 2;
}
