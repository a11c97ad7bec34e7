/*
 * Applies whole-document page edits: each operation loads the input, works on its page list and
 * writes a separate output path. Crop and rotation change page dictionaries in place and save the
 * loaded document, while reordering and repair pass page numbers to extract_pages_to_pdf, which
 * builds a new one. Both forms of rotation request end in apply_page_rotations, since rotate_pdf
 * rewrites a plain selection as a page:angle list. Page numbers count from 1. Saving is the last
 * step, so a rejected argument or page returns its error before any output is written here.
 */
#include "pdf/page_ops.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "pdf/document.h"
#include "pdf/page_copy.h"
#include "pdf/page_selection.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
core::AppError invalid_angle() { return core::AppError::validation("Ángulo inválido (usa 90, 180 o 270)"); }

// Builds the value as a negative number because the negative range reaches one further than the
// positive: "-12" goes 0, -1, -12, and INT64_MIN fits without overflow. A lone sign, any non-digit
// or an overflow gives nothing.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
    if (__builtin_sub_overflow(value, digit, &value)) return std::nullopt;  // accumulate negatively
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

// Infinite and NaN values are refused here, so the box arithmetic works on finite numbers only.
std::optional<double> number_of(QPDFObjectHandle o) {
  double v = 0;
  if (o.getValueAsNumber(v) && std::isfinite(v)) return v;
  return std::nullopt;
}

struct Box {
  double x0, y0, x1, y1;
};

// Accepts the two corners in either order: [612 792 0 0] becomes x0=0, y0=0, x1=612, y1=792.
// Callers can rely on x0 <= x1 and y0 <= y1.
std::optional<Box> read_box(QPDFObjectHandle box) {
  if (!box.isArray() || box.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto n = number_of(box.getArrayItem(i));
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}
}  // namespace

// Works in quarter turns: -90 gives -1 quarter, ((-1 % 4) + 4) % 4 = 3, so 270; 450 gives 5
// quarters, so 90. Adding 4 is needed because % keeps the sign of a negative operand in C++.
int effective_rotation(QPDFObjectHandle page) {
  QPDFObjectHandle value = inherited_attribute(page, "/Rotate");
  double v = 0;
  // A value that is not a number counts as no rotation. The size limit keeps the later llround
  // well inside the range of long long.
  if (!value.getValueAsNumber(v) || !std::isfinite(v) || std::fabs(v) > 1e9) return 0;
  // An angle that is no multiple of 90 is read as none, as viewers read it.
  if (std::fmod(v, 90.0) != 0) return 0;
  long long quarters = std::llround(v / 90.0);
  int r = static_cast<int>(((quarters % 4) + 4) % 4) * 90;
  return r;
}

// The new box is measured from the MediaBox, so an existing CropBox is replaced, not narrowed
// further. Pages without a readable MediaBox keep what they have.
core::Result<void> crop_pdf(const fs::path& input, double margin, const fs::path& output) {
  if (!std::isfinite(margin) || margin < 0)
    return core::fail(core::AppError::validation("El margen debe ser un número de puntos mayor o igual que 0"));
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  for (auto& page : list_pdf_pages(*doc)) {
    auto box = read_box(inherited_attribute(page.object, "/MediaBox"));
    if (!box) continue;
    double shorter = std::min(box->x1 - box->x0, box->y1 - box->y0);
    // Equality is refused too, as it would leave a box of zero width or height: on a 612 x 792
    // page a margin of 306 fails, since 2 * 306 = 612.
    if (2 * margin >= shorter)
      return core::fail(core::AppError::validation(fmt::format(
          "El margen de {} pt es demasiado grande para la página {} (debe ser menor que la mitad de su lado más corto)",
          margin, page.number)));
    QPDFObjectHandle crop = QPDFObjectHandle::newArray();
    for (double v : {box->x0 + margin, box->y0 + margin, box->x1 - margin, box->y1 - margin})
      crop.appendItem(QPDFObjectHandle::newReal(static_cast<float>(v), 6, true));
    page.object.replaceKey("/CropBox", crop);
  }
  return save_pdf_document(*doc, output);
}

// A colon in `pages` means the text already carries its own angles, and then `angle` is ignored.
// Otherwise one angle applies to the whole selection: pages "1-3" with 90 become "1:90,2:90,3:90".
core::Result<void> rotate_pdf(const fs::path& input, std::int64_t angle, std::string_view pages,
                              const fs::path& output) {
  if (pages.find(':') != std::string_view::npos) return apply_page_rotations(input, pages, output);
  if (angle != 0 && angle != 90 && angle != 180 && angle != 270 && angle != -90)
    return core::fail(invalid_angle());
  if (angle == -90) angle = 270;
  std::vector<std::uint64_t> selection;
  {
    // This document serves only to learn the page count; the block releases it before
    // apply_page_rotations loads the input again.
    auto doc = load_pdf_document(input);
    if (!doc) return core::fail(doc.error());
    auto parsed = parse_page_selection(pages, list_pdf_pages(*doc).size());
    if (!parsed) return core::fail(parsed.error());
    selection = std::move(*parsed);
  }
  if (angle == 0 || selection.empty())
    return core::fail(core::AppError::validation("Indica al menos una página y un giro distinto de 0°."));
  std::string list;
  for (std::uint64_t p : selection) {
    if (!list.empty()) list += ',';
    list += fmt::format("{}:{}", p, angle);
  }
  return apply_page_rotations(input, list, output);
}

// The whole list is parsed before the PDF is loaded, so syntax errors are reported without opening
// it. Angles are relative to the page's present rotation, and a page named twice turns twice:
// "1:90,1:90" adds 180.
core::Result<void> apply_page_rotations(const fs::path& input, std::string_view list_text,
                                        const fs::path& output) {
  std::string_view list = trim_space(list_text);
  auto nothing = [] { return core::fail(core::AppError::validation("Gira al menos una página antes de ejecutar.")); };
  if (list.empty() || core::iequals_ascii(list, "all")) return nothing();
  std::vector<std::pair<std::uint64_t, int>> rotations;
  for (std::string_view piece : list_pieces(list)) {
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos)
      return core::fail(core::AppError::validation(
          fmt::format("Formato de giro inválido: «{}». Usa página:grados (ej. 1:90).", piece)));
    std::string_view page_text = piece.substr(0, colon);
    std::string_view angle_text = piece.substr(colon + 1);
    auto page = parse_page_number(trim_space(page_text));
    if (!page)
      return core::fail(core::AppError::validation(fmt::format("Número de página inválido: «{}»", page_text)));
    auto angle = parse_signed(trim_space(angle_text));
    if (!angle) return core::fail(core::AppError::validation(fmt::format("Ángulo inválido: «{}»", angle_text)));
    // -90 is the one negative angle accepted; -180 falls through to the error below.
    std::int64_t a = *angle == -90 ? 270 : *angle;
    // Zero turns are dropped before the emptiness check, so "1:0,2:0" counts as nothing to do.
    if (a == 0) continue;
    if (a != 90 && a != 180 && a != 270) return core::fail(invalid_angle());
    rotations.emplace_back(*page, static_cast<int>(a));
  }
  if (rotations.empty()) return nothing();
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  auto pages = list_pdf_pages(*doc);
  if (auto ok = check_page_list_size(list, rotations.size(), pages.size()); !ok) return ok;
  for (auto [number, angle] : rotations) {
    if (number == 0 || number > pages.size())
      return core::fail(core::AppError::validation(
          fmt::format("La página {} no existe (el PDF tiene {}).", number, pages.size())));
    QPDFObjectHandle page = pages[number - 1].object;
    // Starts from the inherited rotation, because the page's own Rotate written next overrides its
    // ancestors'. A page at 270 turned by 180 gives 450 % 360 = 90.
    int value = (effective_rotation(page) + angle) % 360;
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(value));
  }
  return save_pdf_document(*doc, output);
}

// The selection is passed on as written: "3,1,1" asks for page 3 and then page 1 twice, and page 2
// is left out.
core::Result<void> reorder_pdf_pages(const fs::path& input, std::string_view selection, const fs::path& output) {
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  auto parsed = parse_page_selection(selection, list_pdf_pages(*doc).size());
  if (!parsed) return core::fail(parsed.error());
  return extract_pages_to_pdf(*doc, *parsed, output);
}

// Repair means copying every page into a new document, so the result holds what the pages reach.
// With an empty page list there is nothing to copy, and the loaded document is saved as it is.
core::Result<void> repair_pdf(const fs::path& input, const fs::path& output) {
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  std::size_t count = list_pdf_pages(*doc).size();
  if (count > 0) {
    std::vector<std::uint64_t> all;
    for (std::uint64_t p = 1; p <= count; ++p) all.push_back(p);
    return extract_pages_to_pdf(*doc, all, output);
  }
  return save_pdf_document(*doc, output, "Reparación fallida: ");
}

// Keeps ascending order and ignores numbers outside the document: 4 pages with {2, 9} removed
// gives 1, 3, 4. Removing every page yields an empty list, which the caller has to handle.
std::vector<std::uint64_t> pages_to_keep(std::uint64_t page_count, const std::set<std::uint64_t>& remove) {
  std::vector<std::uint64_t> keep;
  for (std::uint64_t p = 1; p <= page_count; ++p)
    if (!remove.contains(p)) keep.push_back(p);
  return keep;
}

}  // namespace lumanto::pdf
