/*
 * Converts between pictures and PDF pages in both directions. Towards PDF, each picture is
 * decoded, fitted on an A4 page, embedded as an image object and tied to a layer of its own; the
 * page tree and the layer list are built once the loop has ended, just before saving. Towards
 * JPEG, Ghostscript renders page ranges into a scratch folder, and its files are matched back to
 * page numbers, sorted and published one by one. Layout is worked out in millimetres and becomes
 * points only when boxes and page content are written.
 */
#include "pdf/tools/images/images_pdf.h"

#include <fmt/format.h>
#include <qpdf/Buffer.hh>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/process.h"
#include "core/temp_journal.h"
#include "pdf/document.h"
#include "pdf/ghostscript.h"
#include "pdf/tools/images/image_input.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
// A point is 1/72 inch and an inch is 25.4 mm, so 210 mm comes to about 595.28 points.
constexpr double kPointsPerMm = 72.0 / 25.4;
// Ghostscript's page files in the private folder: ".lm-p" and 7 digits.
constexpr std::string_view kRenderedPrefix = ".lm-p";

// The cores this process may run on (its affinity, not the machine's count).
std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may answer 0 when the count is unknown; the floor of 1 keeps the run
  // count from being worked out from zero cores.
  return std::max(1u, std::thread::hardware_concurrency());
}

// Copies the bytes into a buffer the stream shares ownership of, because images_to_pdf drops each
// decoded picture long before the document is saved.
std::shared_ptr<Buffer> buffer_of(const std::string& bytes) {
  auto buf = std::make_shared<Buffer>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), buf->getBuffer());
  return buf;
}

// Builds the image either around the JPEG bytes as they are or from raw samples. Raw samples are
// split, since PDF keeps transparency in a separate grey image and not beside the colours.
QPDFObjectHandle image_xobject(QPDF& q, const DecodedImage& img) {
  auto name = [](const char* n) { return QPDFObjectHandle::newName(n); };
  auto base = [&](int bands) {
    auto d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/Type", name("/XObject"));
    d.replaceKey("/Subtype", name("/Image"));
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(img.width));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(img.height));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    d.replaceKey("/ColorSpace", name(bands == 1 ? "/DeviceGray" : "/DeviceRGB"));
    return d;
  };
  if (img.jpeg_passthrough) {
    auto s = QPDFObjectHandle::newStream(&q, buffer_of(*img.jpeg_passthrough));
    auto d = s.getDict();
    // The keys are added one by one to the dictionary the stream already has, so nothing else held
    // there is lost.
    for (auto& [k, v] : base(img.bands >= 3 ? 3 : 1).ditems()) d.replaceKey(k, v);
    d.replaceKey("/Filter", name("/DCTDecode"));
    return s;
  }
  bool alpha = img.bands == 2 || img.bands == 4;
  // Alpha is the last band: 4 bands leave 3 of colour with alpha at px[3], and 2 bands leave 1 of
  // grey with alpha at px[1].
  int colour = alpha ? img.bands - 1 : img.bands;
  // The cast comes first so that the product is computed in size_t and can't overflow an int.
  std::size_t pixels = static_cast<std::size_t>(img.width) * img.height;
  std::string colour_bytes, alpha_bytes;
  colour_bytes.reserve(pixels * colour);
  if (alpha) alpha_bytes.reserve(pixels);
  // Samples are interleaved. With 4 bands, pixel 2 starts at byte 8: bytes 8 to 10 go to the
  // colours and byte 11 to the mask.
  for (std::size_t i = 0; i < pixels; ++i) {
    const char* px = img.pixels.data() + i * img.bands;
    colour_bytes.append(px, colour);
    if (alpha) alpha_bytes.push_back(px[colour]);
  }
  auto s = QPDFObjectHandle::newStream(&q, buffer_of(colour_bytes));
  auto d = s.getDict();
  for (auto& [k, v] : base(colour).ditems()) d.replaceKey(k, v);
  if (alpha) {
    // The mask has the picture's own width and height, one grey sample per pixel, where 0 is
    // transparent and 255 opaque.
    auto mask = QPDFObjectHandle::newStream(&q, buffer_of(alpha_bytes));
    for (auto& [k, v] : base(1).ditems()) mask.getDict().replaceKey(k, v);
    d.replaceKey("/SMask", mask);
  }
  return s;
}

// Fixed notation, because PDF numbers can't have an exponent; fmt also writes a point as decimal
// separator whatever the locale.
std::string fmt_num(double v) { return fmt::format("{:.4f}", v); }
}  // namespace

// A square picture gets the upright page, as only a strictly greater width turns it.
PageSizeMm page_size_for(int width_px, int height_px) {
  return width_px > height_px ? PageSizeMm{297, 210} : PageSizeMm{210, 297};
}

// Fits the picture inside a 6 mm margin, keeping its proportions and enlarging small ones. 3000 x
// 2000 px on 297 x 210 mm is 254 x 169.33 mm at 300 dpi; the width allows a scale of 285 / 254 =
// 1.122 and the height 1.169, so the smaller wins and gives 285 x 190 mm at x 6, y 10. Both pixel
// sizes must be above zero, since they end up as divisors.
Placement place_image(int width_px, int height_px, PageSizeMm page) {
  double nw = width_px * 25.4 / 300.0, nh = height_px * 25.4 / 300.0;
  double scale = std::min((page.width - 12) / nw, (page.height - 12) / nh);
  double w = nw * scale, h = nh * scale;
  return {(page.width - w) / 2, (page.height - h) / 2, w, h};
}

// The first picture that fails to load ends the whole job; the save comes last, so no PDF is
// written in that case.
core::Result<void> images_to_pdf(const std::vector<fs::path>& images, const fs::path& output) {
  if (images.empty()) return core::fail(core::AppError::validation("Selecciona al menos una imagen"));
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;
  PdfDocument doc = new_pdf_document();
  QPDF& q = doc.qpdf();
  std::vector<QPDFObjectHandle> pages, layers;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Each picture is decoded, placed and dropped before the next one is read.
    auto img = load_image_for_pdf(images[i]);
    if (!img) return core::fail(img.error());
    PageSizeMm size = page_size_for(img->width, img->height);
    Placement at = place_image(img->width, img->height, size);
    QPDFObjectHandle xobject = image_xobject(q, *img);

    auto layer = QPDFObjectHandle::newDictionary();
    layer.replaceKey("/Type", QPDFObjectHandle::newName("/OCG"));
    layer.replaceKey("/Name", QPDFObjectHandle::newUnicodeString(i == 0 ? "Layer 1" : "Layer"));
    // The layer has to be an indirect object: the page's /Properties, /OCGs and /Order must all
    // refer to the same one, not to copies.
    layer = q.makeIndirectObject(layer);
    layers.push_back(layer);

    // An image is drawn in a unit square, so the cm matrix carries its full size and its lower
    // left corner: 285 mm wide becomes 807.8740. BDC and EMC tie the drawing to the layer, and q
    // and Q keep the matrix from outliving it.
    std::string content = "/OC /L0 BDC\nq\n" + fmt_num(at.width * kPointsPerMm) + " 0 0 " +
                          fmt_num(at.height * kPointsPerMm) + " " + fmt_num(at.x * kPointsPerMm) + " " +
                          fmt_num(at.y * kPointsPerMm) + " cm\n/Im0 Do\nQ\nEMC\n";
    // /Im0 and /L0 are looked up in this page's own resources, so the same names can serve on the
    // other pages.
    auto resources = QPDFObjectHandle::parse("<< /XObject << >> /Properties << >> >>");
    resources.getKey("/XObject").replaceKey("/Im0", xobject);
    resources.getKey("/Properties").replaceKey("/L0", layer);
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    auto box = QPDFObjectHandle::newArray();
    // Four decimals with trailing zeros trimmed: an upright page ends at 595.2756 by 841.8898
    // points.
    for (double v : {0.0, 0.0, size.width * kPointsPerMm, size.height * kPointsPerMm})
      box.appendItem(QPDFObjectHandle::newReal(v, 4, true));
    page.replaceKey("/MediaBox", box);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, content));
    pages.push_back(q.makeIndirectObject(page));
  }
  build_page_tree(doc, pages);
  auto ocgs = QPDFObjectHandle::newArray(layers);
  auto props = QPDFObjectHandle::newDictionary();
  props.replaceKey("/OCGs", ocgs);
  auto config = QPDFObjectHandle::newDictionary();
  // /OCGs declares the layers, while /Order in the default configuration is what makes viewers
  // list them.
  config.replaceKey("/Order", QPDFObjectHandle::newArray(layers));
  props.replaceKey("/D", config);
  q.getRoot().replaceKey("/OCProperties", props);
  auto info = QPDFObjectHandle::newDictionary();
  info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Lumanto"));
  info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString("Lumanto"));
  q.getTrailer().replaceKey("/Info", q.makeIndirectObject(info));
  return save_pdf_document(doc, output, "No se pudo guardar PDF: ");
}

// An output ending in jpg or jpeg gives the folder and the name prefix; anything else is taken as
// a folder. "out/scan.jpg" leads to "out/scan-001.jpg", and "out/pages" to
// "out/pages/page-001.jpg".
core::Result<std::vector<fs::path>> pdf_to_jpg(const fs::path& input, const fs::path& output, const ToolContext& ctx) {
  auto gs = resolve_component(Program::Ghostscript);
  if (!gs) return core::fail(gs.error());
  if (auto ok = core::ensure_parent_dir(output); !ok) return core::fail(ok.error());
  fs::path folder;
  std::string prefix = "page";
  std::string ext = core::lower_extension(output);
  if (ext == "jpg" || ext == "jpeg") {
    folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::string stem = output.stem().native();
    if (!stem.empty() && core::lossy_path_text(stem) == stem) prefix = stem;
  } else {
    folder = output;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return core::fail(core::AppError::io(ec));
  }
  // Three digits are a minimum: page 1000 gets four and a name one byte longer.
  auto page_name = [&](std::uint64_t n) { return fmt::format("{}-{:03}.jpg", prefix, n); };
  // pathconf gives -1 on failure or when there is no limit, and 255 is used then. Testing page 1
  // here refuses a long name before any rendering; longer page numbers are caught when publishing.
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (page_name(1).size() > static_cast<std::size_t>(name_max > 0 ? name_max : 255))
    return core::fail(core::AppError::validation(kJpgNameTooLongText));
  // The pages the page count reports, and a protected file refused as such.
  auto read = ghostscript_input(input, &*gs, ctx);
  if (!read) return core::fail(read.error());
  // Ghostscript writes into our scratch folder; each page is then published
  // at its name, replacing whatever is there (a link too) rather than
  // writing through it.
  auto scratch = core::create_scratch_folder();
  if (!scratch) return core::fail(scratch.error());
  // Returns from here on go through finish, so the scratch folder is discarded on success and on
  // failure alike.
  auto finish = [&](auto result) {
    core::discard_temp(*scratch);
    return result;
  };
  // Pages are independent: runs over page ranges side by side pay
  // Ghostscript's start once each and write the same images as one run.
  // Each run numbers its files from 1 after a prefix of its first page.
  const auto ranges = split_pages(
      (*read)->pages, ghostscript_run_count((*read)->pages, usable_cores(), core::default_memory_limit()));
  // The closing dash keeps ranges apart: without it, the prefix for first page 1 would also match
  // files of the range that starts at 11.
  auto prefix_of = [](const PageRange& r) { return fmt::format("{}{}-", kRenderedPrefix, r.first); };
  auto codes = run_ghostscript_ranges(
      *gs, {"-sDEVICE=jpeg", "-r150"}, ranges,
      [&](const PageRange& r) {
        return std::vector<std::string>{gs_output_pattern_arg(*scratch, prefix_of(r), "%07d"),
                                        gs_path_arg((*read)->path)};
      },
      ctx);
  if (!codes) return finish(core::fail(codes.error()));
  // One failed range fails the export before any page is published.
  if (std::any_of(codes->begin(), codes->end(), [](int c) { return c != 0; }))
    return finish(core::fail(core::AppError::msg("Ghostscript no pudo exportar JPG")));
  std::vector<std::pair<std::uint64_t, std::string>> rendered;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(*scratch, ec)) {
    std::string name = e.path().filename().native();
    for (const PageRange& r : ranges) {
      const std::string prefix = prefix_of(r);
      // substr throws when the start lies past the end, hence the min for names shorter than the
      // prefix.
      std::string_view digits = std::string_view(name).substr(std::min(name.size(), prefix.size()));
      if (!name.starts_with(prefix) || digits.empty() || digits.size() > 9 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      std::uint64_t n = std::stoull(std::string(digits));
      // Turns the run's own count into a page number: in the range 11 to 20, file 3 is page 11 + 3
      // - 1 = 13. Numbers outside the range's 10 pages are dropped.
      if (n >= 1 && n <= r.last - r.first + 1) rendered.emplace_back(r.first + n - 1, name);
    }
  }
  // A folder is listed in no set order; sorting on the number first makes the returned paths
  // follow the pages.
  std::sort(rendered.begin(), rendered.end());
  std::vector<fs::path> written;
  for (const auto& [number, name] : rendered) {
    fs::path target = folder / page_name(number);
    if (auto placed = core::publish_file(*scratch / name, target, core::OnTaken::Replace); !placed) {
      // A page number with more digits than page 1 can still pass the limit, and gets the same
      // message as the early check.
      if (placed.error().text() == core::errno_text(ENAMETOOLONG))
        return finish(core::fail(core::AppError::validation(kJpgNameTooLongText)));
      return finish(core::fail(placed.error()));
    }
    written.push_back(target);
  }
  if (written.empty()) return finish(core::fail(core::AppError::msg("No se generaron imágenes JPG")));
  return finish(written);
}

}  // namespace lumanto::pdf
