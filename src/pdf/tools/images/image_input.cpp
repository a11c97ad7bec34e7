/*
 * Loads an image file as 8-bit pixels for a PDF, and finds numbered JPEG files in a folder.
 * Loading recognizes the format by its first bytes, picks the matching libvips loader, checks the
 * dimensions, converts the colours, applies the EXIF orientation and copies the pixels out. A JPEG
 * that needs no turning and is grey or RGB also keeps its original bytes. The folder search parses
 * each file name and sorts the matches by their number.
 */
#include "pdf/tools/images/image_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "core/vips.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
// libvips says nothing for some inputs it can't read.
constexpr std::string_view kUnreadable = "formato no reconocido";

enum class Format { Png, Jpeg, Gif, Webp, Bmp, Tiff, Unknown };

// Goes by content alone; the file's extension plays no part.
Format sniff(std::string_view b) {
  auto starts = [&](std::string_view sig) { return b.starts_with(sig); };
  if (starts("\x89PNG\r\n\x1a\n")) return Format::Png;
  if (starts("\xFF\xD8\xFF")) return Format::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return Format::Gif;
  // RIFF is a container that WAV and AVI use too, so the type at bytes 8 to 11 decides; the four
  // bytes between hold a size.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return Format::Webp;
  if (starts("BM")) return Format::Bmp;
  // The lengths are explicit because the signatures contain a zero byte, where a view made from
  // the plain literal would end.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return Format::Tiff;
  return Format::Unknown;
}

// Only these decoders are used; nothing is handed to ImageMagick but BMP.
const char* loader_of(Format f) {
  switch (f) {
    case Format::Png: return "pngload_buffer";
    case Format::Jpeg: return "jpegload_buffer";
    case Format::Gif: return "gifload_buffer";
    case Format::Webp: return "webpload_buffer";
    case Format::Bmp: return "magickload_buffer";
    case Format::Tiff: return "tiffload_buffer";
    case Format::Unknown: return nullptr;
  }
  return nullptr;
}

// No bounds check: the caller makes sure that at + 2 (at + 4 for rd32) is within the data. The
// bytes 01 12 read as 274 in big-endian order, as do 12 01 in little-endian. The cast to unsigned
// char keeps bytes from 0x80 up from turning negative.
std::uint16_t rd16(std::string_view s, std::size_t at, bool big) {
  auto b = [&](std::size_t k) { return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at + k])); };
  return big ? static_cast<std::uint16_t>((b(0) << 8) | b(1)) : static_cast<std::uint16_t>((b(1) << 8) | b(0));
}
std::uint32_t rd32(std::string_view s, std::size_t at, bool big) {
  std::uint32_t hi = rd16(s, at, big), lo = rd16(s, at + 2, big);
  return big ? (hi << 16) | lo : (lo << 16) | hi;
}

// Reads the TIFF structure inside the EXIF block: a byte order mark, the offset of the first
// directory at byte 4, then in that directory a 2-byte count and entries of 12 bytes. Offsets
// count from the start of seg.
std::optional<int> orientation_in_exif(std::string_view seg) {
  // seg: the APP1 content after "Exif\0\0".
  if (seg.size() < 8) return std::nullopt;
  bool big;
  if (seg[0] == 'M' && seg[1] == 'M') big = true;
  else if (seg[0] == 'I' && seg[1] == 'I') big = false;
  else return std::nullopt;
  // Held in 64 bits so that adding to an offset near the 32-bit maximum can't wrap around and pass
  // the size check.
  std::uint64_t ifd = rd32(seg, 4, big);
  if (ifd + 2 > seg.size()) return std::nullopt;
  std::uint16_t count = rd16(seg, ifd, big);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t entry = ifd + 2 + 12ull * i;
    if (entry + 12 > seg.size()) break;
    // Tag 274 is the orientation. Its 16-bit value sits in the entry itself, after the tag (2
    // bytes), the type (2) and the count (4). The value is returned without a range check, so
    // callers must expect numbers outside 1 to 8.
    if (rd16(seg, entry, big) == 274) return rd16(seg, entry + 8, big);
  }
  return std::nullopt;
}
}  // namespace

std::optional<int> jpeg_exif_orientation(std::string_view b) {
  if (b.size() <= 5 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
    return std::nullopt;
  std::size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[pos]) != 0xFF) break;
    unsigned char m = static_cast<unsigned char>(b[pos + 1]);
    // End of image or start of scan: compressed data follows the latter, so the search for
    // metadata ends.
    if (m == 0xD9 || m == 0xDA) break;
    // These markers stand alone, with no length field after them.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      pos += 2;
      continue;
    }
    // The length includes its own two bytes, so less than 2 is malformed. A length of 16 leaves 14
    // bytes of content, the least that holds the 6-byte EXIF identifier and the 8-byte TIFF
    // header.
    std::size_t len = rd16(b, pos + 2, true);
    if (len < 2 || pos + 2 + len > b.size()) break;
    std::string_view content = b.substr(pos + 4, len - 2);
    // APP1 segments also carry other data such as XMP, so the identifier is checked and other
    // segments are stepped over.
    if (m == 0xE1 && content.size() > 5 && content.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      if (content.size() < 14) return std::nullopt;
      return orientation_in_exif(content.substr(6));
    }
    pos += 2 + len;
  }
  return std::nullopt;
}

core::Result<DecodedImage> load_image_for_pdf(const fs::path& path) {
  std::string text = core::lossy_path_text(path);
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  // On Linux a directory can be opened for reading and fails only later, so it is tested for by
  // itself.
  if (!in || fs::is_directory(path, ec))
    return core::fail(core::AppError::msg("No se pudo abrir " + text + ": " +
                                          (fs::is_directory(path, ec) ? std::string("Is a directory")
                                                                      : core::errno_text(errno))));
  // The picture is held whole (a JPEG goes into the PDF as it is), so its
  // size is checked before it is read.
  if (auto size = fs::file_size(path, ec); !ec && size > kMaxImageInputBytes)
    return core::fail(core::AppError::msg(fmt::format("No se pudo abrir {}: la imagen es demasiado grande (más de {} MB)",
                                                      text, kMaxImageInputBytes >> 20)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto undecodable = [&](const std::string& why) {
    return core::fail(core::AppError::msg("No se pudo decodificar " + text + ": " + why));
  };
  Format format = sniff(bytes);
  const char* loader = loader_of(format);
  if (loader == nullptr) return undecodable("formato de imagen no reconocido");
  core::ensure_vips();
  core::VipsRef img;
  {
    // The blob has its own copy of the bytes, from which libvips reads pixels when they are
    // needed. The unref gives up this function's reference; the image keeps the data alive.
    VipsBlob* blob = vips_blob_copy(bytes.data(), bytes.size());
    VipsArea* area = reinterpret_cast<VipsArea*>(blob);
    VipsImage* out = nullptr;
    int rc = vips_call(loader, blob, &out, nullptr);
    vips_area_unref(area);
    if (rc != 0 || out == nullptr) return undecodable(core::take_vips_error(kUnreadable));
    img.reset(out);
  }
  // Checked size before any pixel is decoded: the loader has read the header only.
  std::uint64_t w = static_cast<std::uint64_t>(vips_image_get_width(img.get()));
  std::uint64_t h = static_cast<std::uint64_t>(vips_image_get_height(img.get()));
  std::uint64_t bands = static_cast<std::uint64_t>(vips_image_get_bands(img.get()));
  std::uint64_t total = 0;
  // Counts at least 4 bands per pixel, since conversion can add some: 10000 x 10000 in RGB counts
  // as 400,000,000. The overflow checks keep huge dimensions from wrapping to a small total.
  if (w == 0 || h == 0 || __builtin_mul_overflow(w, h, &total) || __builtin_mul_overflow(total, std::max<std::uint64_t>(bands, 4), &total) ||
      total > kMaxDecodedBytes)
    return undecodable("la imagen es demasiado grande");

  // To 8-bit sRGB (or grey), keeping alpha.
  VipsImage* next = nullptr;
  // One or two bands mean grey, without or with alpha, and stay grey unless the image is marked as
  // sRGB.
  VipsInterpretation target = vips_image_get_bands(img.get()) <= 2 &&
                                      vips_image_get_interpretation(img.get()) != VIPS_INTERPRETATION_sRGB
                                  ? VIPS_INTERPRETATION_B_W
                                  : VIPS_INTERPRETATION_sRGB;
  if (vips_colourspace(img.get(), &next, target, nullptr) != 0) return undecodable(core::take_vips_error(kUnreadable));
  img.reset(next);
  if (vips_image_get_format(img.get()) != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(img.get(), &next, nullptr) != 0) return undecodable(core::take_vips_error(kUnreadable));
    img.reset(next);
  }
  // Keeps the first four bands, which are the colours and alpha.
  if (vips_image_get_bands(img.get()) > 4) {
    if (vips_extract_band(img.get(), &next, 0, "n", 4, nullptr) != 0) return undecodable(core::take_vips_error(kUnreadable));
    img.reset(next);
  }

  int orientation = format == Format::Jpeg ? jpeg_exif_orientation(bytes).value_or(1) : 1;
  // Replaces img with the turned picture, or answers false and leaves img as it was.
  auto apply = [&](int op) -> bool {  // op: 0 flip h, 1 flip v, 90/180/270 rotate
    VipsImage* o = nullptr;
    int rc = op == 0   ? vips_flip(img.get(), &o, VIPS_DIRECTION_HORIZONTAL, nullptr)
             : op == 1 ? vips_flip(img.get(), &o, VIPS_DIRECTION_VERTICAL, nullptr)
                       : vips_rot(img.get(), &o, op == 90 ? VIPS_ANGLE_D90 : op == 180 ? VIPS_ANGLE_D180 : VIPS_ANGLE_D270,
                                  nullptr);
    if (rc != 0) return false;
    img.reset(o);
    return true;
  };
  bool ok = true;
  // EXIF orientations 2 to 8; 1 and unknown values change nothing. 5 and 7 are mirrored along a
  // diagonal, done as a quarter turn and then a horizontal flip. With 6, a 4000 x 3000 picture
  // becomes 3000 x 4000.
  switch (orientation) {
    case 2: ok = apply(0); break;
    case 3: ok = apply(180); break;
    case 4: ok = apply(1); break;
    case 5: ok = apply(90) && apply(0); break;
    case 6: ok = apply(90); break;
    case 7: ok = apply(270) && apply(0); break;
    case 8: ok = apply(270); break;
    default: break;
  }
  if (!ok) return undecodable(core::take_vips_error(kUnreadable));

  DecodedImage out;
  out.width = vips_image_get_width(img.get());
  out.height = vips_image_get_height(img.get());
  out.bands = vips_image_get_bands(img.get());
  std::size_t size = 0;
  // The pending operations run here, so damaged pixel data can first show up as an error at this
  // point. The buffer belongs to the caller and is released with g_free.
  void* mem = vips_image_write_to_memory(img.get(), &size);
  if (mem == nullptr) return undecodable(core::take_vips_error(kUnreadable));
  out.pixels.assign(static_cast<const char*>(mem), size);
  g_free(mem);
  if (out.pixels.size() != static_cast<std::size_t>(out.width) * out.height * out.bands)
    return undecodable("tamaño de imagen inesperado");
  // The original bytes would be embedded without the turn, so a picture with orientation 2 to 8 is
  // left with its pixels alone.
  if (format == Format::Jpeg && (orientation < 2 || orientation > 8)) {
    // The file is opened again because img has been converted: a CMYK JPEG has three bands there
    // by now, while the probe still shows the file's own colours.
    int jbands = 0;
    core::VipsRef header;
    // A JPEG whose colours the PDF reader takes as they are (grey or RGB) is embedded unchanged.
    VipsBlob* blob = vips_blob_copy(bytes.data(), bytes.size());
    VipsImage* probe = nullptr;
    if (vips_call("jpegload_buffer", blob, &probe, nullptr) == 0 && probe) {
      header.reset(probe);
      jbands = vips_image_get_bands(probe);
      if ((jbands == 1 || jbands == 3) && vips_image_get_interpretation(probe) != VIPS_INTERPRETATION_CMYK)
        out.jpeg_passthrough = std::move(bytes);
    } else {
      // A failed probe just means no passthrough; its message is cleared so that it can't turn up
      // in a later error.
      vips_error_clear();
    }
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  }
  return out;
}

// With the prefix "page", "page-007.jpg" gives 7. One leading plus sign is accepted; no digits,
// another character among them, or a number above 4294967295 gives none.
std::optional<std::uint32_t> parse_rendered_image_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() <= prefix.size() || name[prefix.size()] != '-') return std::nullopt;
  std::string_view rest = name.substr(prefix.size() + 1);
  std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = rest.substr(dot + 1);
  if (!core::iequals_ascii(ext, "jpg") && !core::iequals_ascii(ext, "jpeg")) return std::nullopt;
  std::string_view digits = rest.substr(0, dot);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint32_t>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

std::vector<RenderedImage> collect_rendered_images(const fs::path& folder, std::string_view prefix) {
  std::vector<RenderedImage> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = core::lossy_path_text(it->path().filename());
    auto number = parse_rendered_image_name(name, prefix);
    if (!number) continue;
    std::error_code e1, e2;
    RenderedImage r;
    r.path = it->path();
    r.size = it->is_directory(e1) ? 0 : it->file_size(e1);
    r.modified = it->last_write_time(e2);
    // An entry whose time can't be read, such as a file removed during the listing, is left out.
    if (e2) continue;
    r.number = *number;
    out.push_back(std::move(r));
  }
  // Sorting by number puts "page-10" after "page-9". Names with equal numbers, such as "page-1"
  // and "page-01", keep the order in which the folder listed them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return out;
}

}  // namespace lumanto::pdf
