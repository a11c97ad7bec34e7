/*
 * Draws a text along the diagonal of each page in translucent bold letters filled with a colour
 * gradient. The text is validated before the document is loaded. Each page then gets a placement
 * computed from its box, the resources the drawing needs (font, opacity state, gradient pattern),
 * and a content stream that refers to those resources by name. The page's earlier content is
 * isolated just before the new stream is appended. A failure on one page ends the run before the
 * save.
 */
#include "pdf/tools/annotate/watermark.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/text.h"
#include "pdf/document.h"
#include "pdf/page_selection.h"
#include "pdf/text/content.h"
#include "pdf/text/encodings.h"
#include "pdf/text/stamping.h"
#include "pdf/text/unicode.h"

namespace lumanto::pdf {

namespace {

// Helvetica-Bold advance widths of the characters 32 to 126, in 1/1000 em.
constexpr int kHelveticaBoldWidths[95] = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,  // ' ' to '/'
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,                                // '0' to '9'
    333, 333, 584, 584, 584, 611, 975,                                               // ':' to '@'
    722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833,                 // 'A' to 'M'
    722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611,                 // 'N' to 'Z'
    333, 278, 333, 584, 556, 333,                                                    // '[' to '`'
    556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889,                 // 'a' to 'm'
    611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500,                 // 'n' to 'z'
    389, 280, 389, 584,                                                              // '{' to '~'
};
// Stands in for characters outside the table, such as "ñ", so the measured length of a text with
// accents is an estimate.
constexpr int kOtherWidth = 584;
// Height of the capitals in ems. Centring uses it as the text's height, so descenders are not
// counted.
constexpr double kCapHeight = 0.718;

// Violet, magenta, pinkish red.
constexpr std::array<std::array<double, 3>, 3> kStops = {{{0.486, 0.227, 0.929},
                                                          {0.851, 0.275, 0.937},
                                                          {0.957, 0.247, 0.369}}};

QPDFObjectHandle numbers(std::initializer_list<double> values) {
  std::vector<QPDFObjectHandle> items;
  // At most three decimals, with trailing zeros trimmed: 0.486 stays as it is and 1 is written
  // without a fraction.
  for (double v : values) items.push_back(QPDFObjectHandle::newReal(v, 3, true));
  return QPDFObjectHandle::newArray(items);
}

QPDFObjectHandle colour(const std::array<double, 3>& c) { return numbers({c[0], c[1], c[2]}); }

QPDFObjectHandle opacity_state(QPDF& doc) {
  auto gs = QPDFObjectHandle::newDictionary();
  gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
  // /ca is the opacity of fills and /CA that of strokes; 0.2 lets 80% of what lies beneath show
  // through.
  gs.replaceKey("/ca", QPDFObjectHandle::newReal(0.2, 1, true));
  gs.replaceKey("/CA", QPDFObjectHandle::newReal(0.2, 1, true));
  return doc.makeIndirectObject(gs);
}

// One exponential segment between each pair of stops, stitched together.
QPDFObjectHandle gradient_pattern(QPDF& doc, const WatermarkPlacement& p) {
  // Three stops give two segments, one bound at 0.5 and the encode array 0 1 0 1.
  const std::size_t segments = kStops.size() - 1;
  std::vector<QPDFObjectHandle> functions, bounds, encode;
  for (std::size_t i = 0; i < segments; ++i) {
    auto f = QPDFObjectHandle::newDictionary();
    f.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(2));
    f.replaceKey("/Domain", numbers({0, 1}));
    f.replaceKey("/C0", colour(kStops[i]));
    f.replaceKey("/C1", colour(kStops[i + 1]));
    // An exponent of 1 makes the blend linear: halfway through a segment the colour is the mean of
    // its two stops.
    f.replaceKey("/N", QPDFObjectHandle::newInteger(1));
    functions.push_back(doc.makeIndirectObject(f));
    // A stitching function takes one bound fewer than it has functions, so the last segment adds
    // none.
    if (i + 1 < segments)
      bounds.push_back(QPDFObjectHandle::newReal(double(i + 1) / double(segments), 4, true));
    // Maps the segment's part of the domain back to 0..1, the domain of its own function: 0.75,
    // halfway through the second segment, becomes 0.5 there.
    encode.push_back(QPDFObjectHandle::newInteger(0));
    encode.push_back(QPDFObjectHandle::newInteger(1));
  }
  auto stitch = QPDFObjectHandle::newDictionary();
  stitch.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(3));
  stitch.replaceKey("/Domain", numbers({0, 1}));
  stitch.replaceKey("/Functions", QPDFObjectHandle::newArray(functions));
  stitch.replaceKey("/Bounds", QPDFObjectHandle::newArray(bounds));
  stitch.replaceKey("/Encode", QPDFObjectHandle::newArray(encode));
  QPDFObjectHandle stitched = doc.makeIndirectObject(stitch);

  auto shading = QPDFObjectHandle::newDictionary();
  shading.replaceKey("/ShadingType", QPDFObjectHandle::newInteger(2));
  shading.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  // The gradient runs from the lower left to the upper right corner of the box. The pattern has no
  // matrix of its own, so these are page coordinates, not affected by the text matrix.
  shading.replaceKey("/Coords", numbers({p.x0, p.y0, p.x0 + p.width, p.y0 + p.height}));
  shading.replaceKey("/Function", stitched);
  // Without the extension, areas beyond either end of the axis would stay unpainted; with it they
  // take the end colours.
  shading.replaceKey("/Extend", QPDFObjectHandle::newArray(
                                    {QPDFObjectHandle::newBool(true), QPDFObjectHandle::newBool(true)}));
  auto pattern = QPDFObjectHandle::newDictionary();
  pattern.replaceKey("/Type", QPDFObjectHandle::newName("/Pattern"));
  pattern.replaceKey("/PatternType", QPDFObjectHandle::newInteger(2));
  pattern.replaceKey("/Shading", shading);
  return doc.makeIndirectObject(pattern);
}

// The resource names used here must match those that watermark_page adds to the page. The q and Q
// pair keeps the opacity, colour and font changes from reaching anything drawn later.
std::string watermark_content(const std::string& font, const WatermarkPlacement& p, std::string_view utf8) {
  using text::ContentObject;
  std::vector<text::ContentOperation> ops;
  auto op = [&](std::string name, std::vector<ContentObject> operands = {}) {
    ops.push_back({std::move(name), std::move(operands)});
  };
  std::vector<ContentObject> matrix;
  for (double v : p.matrix) matrix.push_back(ContentObject::make_real(v));
  op("q");
  op("gs", {ContentObject::make_name("LmWmAlpha")});
  // The Pattern colour space has to be selected before scn can take a pattern's name.
  op("cs", {ContentObject::make_name("Pattern")});
  op("scn", {ContentObject::make_name("LmWmRamp")});
  op("BT");
  op("Tf", {ContentObject::make_name(font), ContentObject::make_real(p.size)});
  op("Tm", std::move(matrix));
  op("Tj", {ContentObject::make_string(text::encode_win_ansi(utf8), true)});
  op("ET");
  op("Q");
  return text::write_content(ops);
}

core::Result<void> watermark_page(QPDF& doc, QPDFObjGen page, std::string_view utf8) {
  auto pdf_error = [](const std::string& why) { return core::fail(core::AppError::pdf(why)); };
  if (!doc.getObject(page).isDictionary()) return pdf_error("Página inválida");
  // The crop box is what viewers show, so it comes before the media box. With neither,
  // place_watermark falls back to its default page.
  auto box = text::inherited_page_box(doc, page, "CropBox");
  if (!box) box = text::inherited_page_box(doc, page, "MediaBox");
  const WatermarkPlacement p = place_watermark(box, utf8);

  auto font = text::ensure_helvetica_font(doc, page, true, false);
  if (!font) return pdf_error(font.error());
  // A name the page already has, for instance from shared resources, is kept and not added a
  // second time.
  if (!text::page_has_resource(doc, page, "ExtGState", "LmWmAlpha"))
    if (auto added = text::add_page_resource(doc, page, "ExtGState", "LmWmAlpha", opacity_state(doc)); !added)
      return pdf_error(added.error());
  if (!text::page_has_resource(doc, page, "Pattern", "LmWmRamp"))
    if (auto added = text::add_page_resource(doc, page, "Pattern", "LmWmRamp", gradient_pattern(doc, p)); !added)
      return pdf_error(added.error());

  // Built before the page's content is changed, so an encoding error leaves that content as it
  // was.
  std::string content;
  try {
    content = watermark_content(*font, p, utf8);
  } catch (const std::exception& e) {
    return pdf_error(std::string("content encode: ") + e.what());
  }
  // The page's own state (a transformation, a clip, a text mode) must not
  // reach the watermark.
  if (auto isolated = text::isolate_page_content(doc, page); !isolated) return isolated;
  return text::append_annotation_content(doc, page, content);
}

}  // namespace

// "Hola" adds up 722 + 611 + 278 + 556 = 2167, which is 2.167 ems. The floor of 0.3 keeps the
// divisions in place_watermark away from zero and applies to a lone "i" (0.278).
double watermark_text_ems(std::string_view utf8) {
  double thousandths = 0;
  for (char32_t c : core::decode_utf8_lossy(utf8))
    thousandths += (c >= 32 && c <= 126) ? kHelveticaBoldWidths[c - 32] : kOtherWidth;
  return std::max(thousandths / 1000.0, 0.3);
}

WatermarkPlacement place_watermark(const std::optional<std::array<float, 4>>& box, std::string_view utf8) {
  WatermarkPlacement p;
  if (box) {
    const auto& b = *box;
    // A PDF rectangle may name any two opposite corners, hence the absolute differences here and
    // the minimum for the origin below. A box with a side under 1 is ignored and the default 612 x
    // 792 stays.
    double w = std::fabs(double(b[2]) - b[0]), h = std::fabs(double(b[3]) - b[1]);
    if (w >= 1 && h >= 1) {
      p.x0 = std::min(b[0], b[2]);
      p.y0 = std::min(b[1], b[3]);
      p.width = w;
      p.height = h;
    }
  }
  const double W = p.width, H = p.height;
  p.angle = std::atan2(H, W);
  const double ems = watermark_text_ems(utf8);
  const double diagonal = std::sqrt(W * W + H * H);
  // s1 is the font size at which the rotated text is exactly as wide as the box, s2 the one at
  // which it is as high; the smaller satisfies both. For "Hola" on 612 x 792 they are about 323
  // and 368, and 0.94 of the smaller gives about 304.
  const double s1 = W * diagonal / (W * ems + H * kCapHeight);
  const double s2 = H * diagonal / (H * ems + W * kCapHeight);
  // The factor leaves a small margin. The floor of 8 wins for very long texts, which can then run
  // past the box.
  p.size = std::max(0.94 * std::min(s1, s2), 8.0);
  const double length = ems * p.size, height = kCapHeight * p.size;
  const double cx = p.x0 + W / 2, cy = p.y0 + H / 2;
  const double c = std::cos(p.angle), s = std::sin(p.angle);
  // A rotation by the angle, then a shift that puts the middle of the text, (length / 2, height /
  // 2) before rotation, at the centre of the box.
  p.matrix = {c, s, -s, c, cx - c * length / 2 + s * height / 2, cy - s * length / 2 - c * height / 2};
  return p;
}

core::Result<void> watermark_pdf(const std::filesystem::path& input, std::string_view text,
                                 const std::filesystem::path& output) {
  const std::string_view trimmed = trim_space(text);
  if (trimmed.empty()) return core::fail(core::AppError::validation("Escribe el texto de la marca de agua."));
  // Tested on the whole text before the document is loaded, so the user learns of all unsupported
  // characters without any page being processed.
  if (std::string missing = text::unencodable_chars(trimmed); !missing.empty())
    return core::fail(
        core::AppError::validation("La marca de agua no puede dibujar estos caracteres: " + missing));
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  for (const PdfPage& page : list_pdf_pages(*doc))
    if (auto done = watermark_page(doc->qpdf(), page.object.getObjGen(), trimmed); !done) return done;
  return save_pdf_document(*doc, output);
}

}  // namespace lumanto::pdf
