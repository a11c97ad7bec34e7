// Decoding and encoding through libvips: the decoder named by the extension,
// failures on any decode error, no operation cache (a rewritten file must be
// read again), and every write through a temporary file renamed into place.
#include <vips/vips.h>

#include <cstring>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/temp_journal.h"
#include "core/text.h"
#include "images/ops.h"
#include "images/vips_image.h"

namespace lumanto::images {

namespace fs = std::filesystem;
using core::AppError;
using core::Result;
using core::ensure_vips;
using core::take_vips_error;

// The product is built in two overflow-checked steps, so a huge header can't wrap round to a small
// number. The cap itself is allowed: 16384 x 8192 with 4 bands of 1 byte is 536870912 bytes,
// exactly 512 MiB, and passes; one more row is refused.
std::optional<std::uint64_t> checked_image_bytes(std::uint64_t width, std::uint64_t height, int bands,
                                                 std::size_t sample_bytes) {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(width, height, &n)) return std::nullopt;
  if (__builtin_mul_overflow(n, static_cast<std::uint64_t>(bands) * sample_bytes, &n)) return std::nullopt;
  if (n > kMaxImageBytes) return std::nullopt;
  return n;
}

namespace {

constexpr std::string_view kOpenError = "No se pudo abrir la imagen (¿formato soportado?): ";

AppError open_error(std::string_view why) { return AppError::validation(std::string(kOpenError) + std::string(why)); }

// Anything but the two unsigned integer formats is reported as F32. That holds in decode() because
// it casts other formats to float before asking.
Sample sample_of(VipsBandFormat f) {
  switch (f) {
    case VIPS_FORMAT_UCHAR: return Sample::U8;
    case VIPS_FORMAT_USHORT: return Sample::U16;
    default: return Sample::F32;
  }
}

VipsBandFormat format_of(Sample s) {
  switch (s) {
    case Sample::U8: return VIPS_FORMAT_UCHAR;
    case Sample::U16: return VIPS_FORMAT_USHORT;
    case Sample::F32: return VIPS_FORMAT_FLOAT;
  }
  return VIPS_FORMAT_UCHAR;
}

}  // namespace

// Sets up the loader without decoding the pixels: libvips reads them when the image is evaluated,
// as decode() does. A non-empty override is used as the libvips operation name and skips the
// extension table, which is how a file whose extension isn't listed can still be opened.
Result<VipsRef> load_lazy(const fs::path& path, std::string_view loader_override) {
  ensure_vips();
  std::string ext = core::lower_extension(path);
  std::string loader(loader_override);
  if (loader.empty()) {
    if (ext == "jpg" || ext == "jpeg") loader = "jpegload";
    else if (ext == "png") loader = "pngload";
    else if (ext == "gif") loader = "gifload";
    else if (ext == "webp") loader = "webpload";
    else if (ext == "tif" || ext == "tiff") loader = "tiffload";
    else if (ext == "pbm" || ext == "pgm" || ext == "ppm") loader = "ppmload";
    else if (ext == "bmp" || ext == "pam") loader = "magickload";
    else return core::fail(open_error(ext.empty() ? "el archivo no tiene extensión" : "formato no reconocido: " + ext));
  }
  VipsImage* out = nullptr;
  // "fail_on" makes a damaged file an error instead of a partly filled picture. Since loading is
  // lazy, such an error may come up only later, when the pixels are pulled.
  if (vips_call(loader.c_str(), path.c_str(), &out, "fail_on", VIPS_FAIL_ON_ERROR, nullptr) != 0 || out == nullptr)
    return core::fail(open_error(take_vips_error()));
  return VipsRef(out);
}

namespace {
// Runs on libvips' "eval" progress signal while pixels are computed. Setting the kill flag makes
// the evaluation fail, so the caller sees an ordinary libvips error and must look at the context
// to know it was a cancel.
void stop_when_cancelled(VipsImage* image, VipsProgress*, void* ctx) {
  if (static_cast<const core::ToolContext*>(ctx)->is_cancelled()) vips_image_set_kill(image, TRUE);
}
}  // namespace

// Without a cancel flag no handler is connected. Otherwise the handler keeps the bare address of
// the context, so both the context and the image must outlive the watch.
CancelWatch::CancelWatch(VipsImage* image, const core::ToolContext& ctx) {
  if (!ctx.cancelled || image == nullptr) return;
  image_ = image;
  vips_image_set_progress(image, TRUE);
  handler_ = g_signal_connect(image, "eval", G_CALLBACK(stop_when_cancelled), const_cast<core::ToolContext*>(&ctx));
}

// Touches the image, so the watch has to be destroyed before the last reference to the image goes.
CancelWatch::~CancelWatch() {
  if (image_ != nullptr) g_signal_handler_disconnect(image_, handler_);
}

// Brings the lazy image to a form that Image can describe (no CMYK, at most four bands, one of
// three sample types), then checks the size, and then evaluates the whole chain once into memory.
Result<Image> decode(VipsRef image, const core::ToolContext& ctx) {
  if (ctx.is_cancelled()) return core::fail(AppError::cancelled());
  VipsImage* in = image.get();
  VipsRef hold;
  // Moves `in` on to the new image and keeps it alive through `hold`. Replacing the earlier
  // reference is fine because a libvips operation holds its own reference to its input. On failure
  // `in` stays as it was.
  auto step = [&](int rc, VipsImage* next) -> bool {
    if (rc != 0) return false;
    hold = VipsRef(next);
    in = next;
    return true;
  };
  VipsImage* next = nullptr;
  // This has to come before the band cut and the band count: four ink bands would otherwise pass
  // for RGB with alpha.
  if (vips_image_get_interpretation(in) == VIPS_INTERPRETATION_CMYK &&
      !step(vips_colourspace(in, &next, VIPS_INTERPRETATION_sRGB, nullptr), next))
    return core::fail(open_error(take_vips_error()));
  if (vips_image_get_bands(in) > 4 && !step(vips_extract_band(in, &next, 0, "n", 4, nullptr), next))
    return core::fail(open_error(take_vips_error()));
  // Read after the steps above, since a colour conversion can change the sample format. Doubles
  // and signed or 32-bit integers, for example, become float here.
  VipsBandFormat f = vips_image_get_format(in);
  if (f != VIPS_FORMAT_UCHAR && f != VIPS_FORMAT_USHORT && f != VIPS_FORMAT_FLOAT &&
      !step(vips_cast(in, &next, VIPS_FORMAT_FLOAT, nullptr), next))
    return core::fail(open_error(take_vips_error()));

  Image img;
  img.width = static_cast<std::uint32_t>(vips_image_get_width(in));
  img.height = static_cast<std::uint32_t>(vips_image_get_height(in));
  img.bands = vips_image_get_bands(in);
  img.sample = sample_of(vips_image_get_format(in));
  // Checked before the buffer is allocated. Passing it also means img.bytes() below can't
  // overflow.
  if (!checked_image_bytes(img.width, img.height, img.bands, img.sample_bytes()))
    return core::fail(open_error("la imagen supera el límite de 512 MiB"));
  std::size_t size = 0;
  void* data = nullptr;
  {
    // The inner block ends the watch as soon as the pixels are written, while `in` is still held.
    CancelWatch watch(in, ctx);
    data = vips_image_write_to_memory(in, &size);
  }
  if (data == nullptr) {
    std::string why = take_vips_error();
    // A killed evaluation also ends in a null buffer, so the flag is what separates a cancel from
    // a bad file.
    if (ctx.is_cancelled()) return core::fail(AppError::cancelled());
    return core::fail(open_error(why));
  }
  // Later code walks the buffer by width, height and bands alone, so a buffer of another size must
  // not get through.
  if (size != img.bytes()) {
    g_free(data);
    return core::fail(open_error("tamaño de datos inesperado"));
  }
  // libvips allocated the buffer with GLib, so it is released with g_free and not delete[]. Copies
  // of the Image share these pixels.
  img.pixels = std::shared_ptr<std::uint8_t[]>(static_cast<std::uint8_t*>(data), [](std::uint8_t* p) { g_free(p); });
  return img;
}

Result<Image> open_image(const fs::path& path, const core::ToolContext& ctx) {
  auto lazy = load_lazy(path);
  if (!lazy) return core::fail(lazy.error());
  return decode(std::move(*lazy), ctx);
}

// " JPEG " becomes "jpg". Unknown names pass through unchanged and are refused later by
// save_image.
std::string normalize_image_format(std::string_view text) {
  std::string s = core::ascii_lower(core::trim_ascii(text));
  return s == "jpeg" ? "jpg" : s;
}

namespace {

// One or two bands count as grey and more as colour, the layouts Image allows. This is a tag for
// the encoders and changes no sample.
VipsInterpretation interpretation_of(const Image& img) {
  bool grey = img.bands <= 2;
  switch (img.sample) {
    case Sample::U8: return grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    case Sample::U16: return grey ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16;
    case Sample::F32: return grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_scRGB;
  }
  return VIPS_INTERPRETATION_sRGB;
}

// libvips uses the pixels where they lie, without a copy, so `img` must outlive the returned
// reference and whatever is built on it. vips_copy adds the interpretation, and its result keeps
// `mem` alive after `ref` is gone.
Result<VipsRef> wrap(const Image& img) {
  ensure_vips();
  VipsImage* mem = vips_image_new_from_memory(img.pixels.get(), img.bytes(), static_cast<int>(img.width),
                                              static_cast<int>(img.height), img.bands, format_of(img.sample));
  if (mem == nullptr) return core::fail(AppError::msg(take_vips_error()));
  VipsRef ref(mem);
  VipsImage* out = nullptr;
  if (vips_copy(mem, &out, "interpretation", interpretation_of(img), nullptr) != 0)
    return core::fail(AppError::msg(take_vips_error()));
  return VipsRef(out);
}

// The JPEG form: 8-bit RGB, the alpha band dropped as it is (not blended).
Result<VipsRef> jpeg_form(const Image& img) {
  auto ref = wrap(img);
  if (!ref) return ref;
  VipsRef cur = std::move(*ref);
  VipsImage* next = nullptr;
  // The number of bands left without alpha: 1 and 2 give 1, 3 and 4 give 3.
  int colour = img.bands >= 3 ? 3 : 1;
  if (img.bands != colour) {
    if (vips_extract_band(cur.get(), &next, 0, "n", colour, nullptr) != 0)
      return core::fail(AppError::msg(take_vips_error()));
    cur = VipsRef(next);
  }
  if (img.sample != Sample::U8) {
    // 16-bit samples are divided by 257, so 65535 becomes 255; float samples are taken as 0 to 1,
    // so 1.0 becomes 255. The cast that follows clips what lies outside 0 to 255.
    double scale = img.sample == Sample::U16 ? 1.0 / 257.0 : 255.0;
    if (vips_linear1(cur.get(), &next, scale, 0.0, nullptr) != 0) return core::fail(AppError::msg(take_vips_error()));
    cur = VipsRef(next);
    if (vips_cast(cur.get(), &next, VIPS_FORMAT_UCHAR, nullptr) != 0)
      return core::fail(AppError::msg(take_vips_error()));
    cur = VipsRef(next);
  }
  // Grey is repeated in three equal bands, so the encoder gets RGB in each case.
  if (colour == 1) {
    VipsImage* parts[3] = {cur.get(), cur.get(), cur.get()};
    if (vips_bandjoin(parts, &next, 3, nullptr) != 0) return core::fail(AppError::msg(take_vips_error()));
    cur = VipsRef(next);
  }
  // The tag inherited from wrap() may still say grey or 16-bit, which is no longer true after the
  // steps above.
  if (vips_copy(cur.get(), &next, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0)
    return core::fail(AppError::msg(take_vips_error()));
  return VipsRef(next);
}

}  // namespace

// The destination is touched only by the last step, after a complete encode. `quality` matters to
// JPEG alone; the other formats are written without it, WebP as lossless.
Result<fs::path> save_image(const Image& image, const fs::path& path, std::string_view format_text, unsigned quality,
                            core::OnTaken on_taken, const core::ToolContext& ctx) {
  if (ctx.is_cancelled()) return core::fail(AppError::cancelled());
  if (auto ok = core::ensure_parent_dir(path); !ok) return core::fail(ok.error());
  std::string format = normalize_image_format(format_text);
  std::string prefix;
  if (format == "jpg") prefix = "JPEG: ";
  else if (format == "png") prefix = "PNG: ";
  else if (format == "gif") prefix = "GIF: ";
  else if (format == "webp") prefix = "WebP: ";
  else return core::fail(AppError::validation("Formato no soportado: " + format));

  Result<VipsRef> ready = format == "jpg" ? jpeg_form(image) : wrap(image);
  if (!ready) return core::fail(AppError::msg(prefix + ready.error().text()));
  // Refused before the temporary file exists, so there is nothing to clean up.
  if (format == "gif" && !(image.sample == Sample::U8 && image.bands >= 3))
    return core::fail(AppError::msg(prefix + "el codificador GIF solo admite imágenes RGB o RGBA de 8 bits"));

  auto temp = core::scratch_file();
  if (!temp) return core::fail(format == "jpg" ? temp.error() : AppError::msg(prefix + temp.error().text()));
  int rc = 0;
  VipsImage* img = ready->get();
  // Declared after `ready`, so it is destroyed first and disconnects from an image that is still
  // alive.
  CancelWatch watch(img, ctx);
  if (format == "jpg") {
    // The quality comes from a byte in the request, so 0 becomes 1 and 255 becomes 100.
    int q = static_cast<int>(std::clamp(quality, 1u, 100u));
    rc = vips_jpegsave(img, temp->c_str(), "Q", q, "strip", TRUE, "interlace", FALSE, nullptr);
  } else if (format == "png") {
    rc = vips_pngsave(img, temp->c_str(), "strip", TRUE, nullptr);
  } else if (format == "gif") {
    rc = vips_gifsave(img, temp->c_str(), nullptr);
  } else {
    rc = vips_webpsave(img, temp->c_str(), "lossless", TRUE, "strip", TRUE, nullptr);
  }
  // The flag is tested even after a successful encode: a cancel that arrives too late to stop
  // libvips still discards the result.
  if (rc != 0 || ctx.is_cancelled()) {
    std::string why = rc != 0 ? take_vips_error() : "";
    core::discard_temp(*temp);
    if (ctx.is_cancelled()) return core::fail(AppError::cancelled());
    return core::fail(AppError::msg(prefix + why));
  }
  return core::place_file(*temp, path, on_taken);
}

}  // namespace lumanto::images
