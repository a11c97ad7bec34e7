/*
 * Builds small pictures and PDFs in temporary folders, runs them through the image-to-PDF and
 * PDF-to-JPG conversions, and reads the results back. The pictures have one flat value throughout,
 * so the checks rest on size, band count and file format and not on picture content. Finished PDFs
 * are reopened with QPDF and compared page by page in input order, while the EXIF cases splice a
 * hand-made segment into a real JPEG. The rendering test reuses one folder across runs, so its
 * three-page run must come before the two-page one.
 */
#include <gtest/gtest.h>

#include <vips/vips.h>

#include "pdf/tool_env.h"
#include "pdf/tools/images/image_input.h"
#include "pdf/tools/images/images_pdf.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"

using namespace lumanto;
namespace fs = std::filesystem;

namespace {

// A picture written by libvips: width x height, `bands` bands, format by suffix.
void make_image(const fs::path& path, int w, int h, int bands) {
  VipsImage* black = nullptr;
  // A failed ASSERT here returns from this helper only; the calling test is marked failed but
  // carries on.
  ASSERT_EQ(vips_black(&black, w, h, "bands", bands, nullptr), 0);
  VipsImage* img = nullptr;
  // Each band becomes 0 * 1.0 + 200 = 200, so a four-band picture gets an alpha of 200 out of 255
  // and is not fully opaque. Without "uchar" the result would be float.
  ASSERT_EQ(vips_linear1(black, &img, 1.0, 200.0, "uchar", TRUE, nullptr), 0);
  // libvips computes lazily, but img holds its own reference to black, so the local one can go
  // before the write pulls the pixels.
  g_object_unref(black);
  ASSERT_EQ(vips_image_write_to_file(img, path.c_str(), nullptr), 0) << vips_error_buffer();
  g_object_unref(img);
}

// A JPEG with an EXIF block holding only an orientation tag.
std::string with_orientation(const std::string& jpeg, int orientation) {
  // Big-endian TIFF with its directory at offset 8: one entry, tag 0x0112, type SHORT, count 1.
  // The value sits in the first two bytes of the four-byte field, then padding and a zero
  // next-directory offset. Explicit lengths keep the embedded NULs, which would otherwise end the
  // literals.
  std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                     std::string("\x01\x12\0\x03\0\0\0\x01", 8) + std::string(1, '\0') +
                     std::string(1, static_cast<char>(orientation)) + std::string("\0\0", 2) +
                     std::string("\0\0\0\0", 4);
  std::string content = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment length counts its own two bytes: 6 + 26 bytes of content give 34, written high
  // byte first.
  std::size_t len = content.size() + 2;
  std::string app1 = std::string("\xFF\xE1", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 0xff) + content;
  // The segment goes straight after the two-byte start-of-image marker.
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

std::vector<QPDFObjectHandle> pages_of(QPDF& q) { return q.getAllPages(); }

}  // namespace

TEST(ImagesToPdf, PageSizesLayersAndPlacement) {
  if (VIPS_INIT("test")) FAIL();
  testkit::TempDir dir;
  fs::path wide = dir.path() / "wide.png", square = dir.path() / "sq.jpg", tall = dir.path() / "tall.webp";
  fs::path alpha = dir.path() / "alpha.png", grey = dir.path() / "grey.png";
  make_image(wide, 800, 600, 3);
  make_image(square, 600, 600, 3);
  make_image(tall, 600, 800, 3);
  make_image(alpha, 40, 20, 4);
  make_image(grey, 30, 30, 1);
  fs::path out = dir.path() / "out.pdf";
  ASSERT_TRUE(pdf::images_to_pdf({wide, square, tall, alpha, grey}, out));
  auto q = testpdf::open_pdf(out);
  auto pages = pages_of(*q);
  ASSERT_EQ(pages.size(), 5u);
  // Item 2 of a MediaBox is the right edge, which equals the width when the left edge is 0.
  auto width = [](QPDFObjectHandle p) { return p.getKey("/MediaBox").getArrayItem(2).getNumericValue(); };
  // Landscape A4 is 297 mm, about 841.89 points; the square picture, like the tall one, gets a
  // portrait page of 210 mm.
  EXPECT_NEAR(width(pages[0]), 297 * 72 / 25.4, 0.01);
  EXPECT_NEAR(width(pages[1]), 210 * 72 / 25.4, 0.01);
  EXPECT_NEAR(width(pages[2]), 210 * 72 / 25.4, 0.01);
  auto layers = q->getRoot().getKey("/OCProperties").getKey("/OCGs");
  ASSERT_EQ(layers.getArrayNItems(), 5);
  EXPECT_EQ(layers.getArrayItem(0).getKey("/Name").getUTF8Value(), "Layer 1");
  EXPECT_EQ(layers.getArrayItem(1).getKey("/Name").getUTF8Value(), "Layer");
  EXPECT_EQ(q->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Lumanto");
  // The JPEG is embedded as it is; the alpha picture carries a soft mask.
  auto image = [](QPDFObjectHandle p) { return p.getKey("/Resources").getKey("/XObject").getKey("/Im0"); };
  EXPECT_TRUE(image(pages[1]).getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
  EXPECT_TRUE(image(pages[3]).getDict().getKey("/SMask").isStream());
  EXPECT_TRUE(image(pages[4]).getDict().getKey("/ColorSpace").isNameAndEquals("/DeviceGray"));

  auto at = pdf::place_image(800, 600, pdf::page_size_for(800, 600));
  // 800 x 600 at 300 dpi is 67.73 x 50.8 mm; the height (198 mm free) limits it.
  EXPECT_NEAR(at.height, 198, 1e-9);
  // Scaling to the free height gives 198 * 800 / 600 = 264 mm, and centring leaves (297 - 264) / 2
  // = 16.5 mm at each side.
  EXPECT_NEAR(at.width, 264, 1e-9);
  EXPECT_NEAR(at.x, 16.5, 1e-9);
  EXPECT_NEAR(at.y, 6, 1e-9);
}

TEST(ImagesToPdf, ABadPictureWritesNothing) {
  testkit::TempDir dir;
  fs::path good = dir.path() / "a.png", text = dir.path() / "foto.png", out = dir.path() / "out.pdf";
  make_image(good, 10, 10, 3);
  testpdf::write_file(text, "just text");
  // The bad picture comes second, so a good one before it must not leave a partial PDF behind.
  auto r = pdf::images_to_pdf({good, text, good}, out);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("No se pudo decodificar " + text.string() + ": ")) << r.error().display();
  EXPECT_FALSE(fs::exists(out));
  auto missing = pdf::load_image_for_pdf(dir.path() / "none.png");
  EXPECT_TRUE(missing.error().display().starts_with("No se pudo abrir ")) << missing.error().display();
  // A PNG named .jpg decodes as PNG.
  fs::copy_file(good, dir.path() / "png.jpg");
  EXPECT_TRUE(pdf::load_image_for_pdf(dir.path() / "png.jpg"));
}

TEST(ImageInput, ExifOrientationTurnsJpegsOnly) {
  testkit::TempDir dir;
  fs::path plain = dir.path() / "plain.jpg";
  make_image(plain, 40, 20, 3);
  std::string bytes = testpdf::read_file(plain);
  EXPECT_EQ(pdf::jpeg_exif_orientation(with_orientation(bytes, 6)), 6);
  EXPECT_FALSE(pdf::jpeg_exif_orientation(bytes.substr(0, 4)));
  // A cut EXIF block leaves the picture as it is.
  std::string cut = with_orientation(bytes, 6);
  // Byte 5 is the low byte of the segment length. Lowering it from 34 to 10 leaves 8 content
  // bytes, the EXIF header and "MM", so the directory falls outside the segment.
  cut[5] = 10;
  EXPECT_FALSE(pdf::jpeg_exif_orientation(cut.substr(0, 30)));
  fs::path turned = dir.path() / "turned.jpg";
  testpdf::write_file(turned, with_orientation(bytes, 6));
  auto img = pdf::load_image_for_pdf(turned);
  ASSERT_TRUE(img) << img.error().text();
  // Orientation 6 is a quarter turn, so 40 x 20 becomes 20 x 40, and the original JPEG bytes can
  // no longer be embedded unchanged.
  EXPECT_EQ(img->width, 20);
  EXPECT_EQ(img->height, 40);
  EXPECT_FALSE(img->jpeg_passthrough);
}

TEST(ImageInput, RenderedImageNames) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> number;
  };
  // The prefix is case-sensitive but the extension is not, and a single plus sign before the
  // digits is accepted. The last name holds 2^32, one more than a uint32 can hold, and must give
  // no number instead of wrapping to 0.
  const Case cases[] = {{"informe-002.jpg", 2},      {"informe-010.JPG", 10},       {"informe-001.jpeg", 1},
                        {"informe-1000.jpg", 1000},  {"informe-+8.jpg", 8},         {"informe-003.png", {}},
                        {"informe_004.jpg", {}},     {"Informe-005.jpg", {}},       {"informe-006.backup.jpg", {}},
                        {"informe--7.jpg", {}},      {"informe-.jpg", {}},          {"informe-4294967296.jpg", {}}};
  for (const auto& c : cases) EXPECT_EQ(pdf::parse_rendered_image_name(c.name, "informe"), c.number) << c.name;
  EXPECT_TRUE(pdf::collect_rendered_images("/no/such/folder", "page").empty());
}

TEST(PdfToJpg, RendersAndReportsThisRunsImages) {
  testkit::TempHome home;
  testkit::TempDir dir;
  fs::path three = dir.path() / "three.pdf", two = dir.path() / "two.pdf";
  testpdf::write_file(three, testpdf::simple_pdf(3, 100, 100));
  testpdf::write_file(two, testpdf::simple_pdf(2, 100, 100));
  auto first = pdf::pdf_to_jpg(three, dir.path() / "scan.JPG");
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_EQ(first->size(), 3u);
  EXPECT_EQ((*first)[0], dir.path() / "scan-001.jpg");
  // Same stem as the first run, so pages 1 and 2 land on the earlier names.
  auto second = pdf::pdf_to_jpg(two, dir.path() / "scan.jpeg");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), 2u);  // scan-003.jpg stays, unreported
  EXPECT_TRUE(fs::exists(dir.path() / "scan-003.jpg"));
  // A folder that does not exist yet is made.
  auto folder = pdf::pdf_to_jpg(two, dir.path() / "pages");
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_EQ(folder->back(), dir.path() / "pages" / "page-002.jpg");
  testpdf::FakeTool gs(testpdf::ToolKind::Ghostscript, "exit 0");
  EXPECT_EQ(pdf::pdf_to_jpg(two, dir.path() / "none").error().display(), "No se generaron imágenes JPG");
}
