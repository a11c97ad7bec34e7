// Separable Lanczos-3 resampling: the kernel stretched by the reduction
// ratio when a side shrinks, weights limited to the image and normalised (so
// a constant stays constant). Rows of the horizontal pass are kept in a small
// ring, never a whole intermediate image.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "images/ops.h"

namespace lumanto::images {

namespace {

// At 0 the quotient would be 0/0; its limit there is 1.
double sinc(double x) {
  if (x == 0) return 1;
  x *= M_PI;
  return std::sin(x) / x;
}

double lanczos3(double x) { return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0; }

// For each output position: the first source index and its weights.
struct Weights {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  // Room per output position in `w`: the weights of position i start at i * stride, and the first
  // count[i] of them are used.
  std::size_t stride = 0;
  std::vector<float> w;
};

// Works in source pixels. Shrinking 400 to 100 gives ratio 4, support 12 and stride 26; output 0
// is centred on 2.0, so its window of -10..14 is cut to sources 0..13. Enlarging 100 to 200 leaves
// the kernel unstretched, with support 3 and stride 8.
Weights weights_for(std::uint32_t in, std::uint32_t out) {
  Weights r;
  r.start.resize(out);
  r.count.resize(out);
  // An unchanged side gets a single weight of 1, so that pass copies its samples exactly.
  if (in == out) {
    r.stride = 1;
    r.w.assign(out, 1.0f);
    for (std::uint32_t i = 0; i < out; ++i) r.start[i] = i, r.count[i] = 1;
    return r;
  }
  double ratio = double(in) / out;
  double scale = std::max(1.0, ratio);
  double support = 3 * scale;
  r.stride = static_cast<std::size_t>(std::ceil(support)) * 2 + 2;
  r.w.assign(r.stride * out, 0.0f);
  std::vector<double> tmp(r.stride);
  for (std::uint32_t i = 0; i < out; ++i) {
    // The halves, here and in the kernel argument below, measure from pixel centres; without them
    // the picture would shift.
    double center = (i + 0.5) * ratio;
    auto lo = static_cast<std::int64_t>(std::floor(center - support));
    auto hi = static_cast<std::int64_t>(std::ceil(center + support));
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, in);
    if (hi - lo > static_cast<std::int64_t>(r.stride)) hi = lo + static_cast<std::int64_t>(r.stride);
    double sum = 0;
    std::size_t n = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
      double v = lanczos3((j + 0.5 - center) / scale);
      tmp[n++] = v;
      sum += v;
    }
    // Drop zero weights at both ends so the loops stay short.
    std::size_t first = 0, last = n;
    while (first < last && tmp[first] == 0) ++first;
    while (last > first && tmp[last - 1] == 0) --last;
    // With no usable weight the division below would have a zero sum, so the nearest source pixel
    // is taken alone.
    if (first == last || sum == 0) {
      auto nearest = static_cast<std::uint32_t>(std::min<double>(in - 1, std::floor(center)));
      r.start[i] = nearest;
      r.count[i] = 1;
      r.w[i * r.stride] = 1.0f;
      continue;
    }
    // `first` zero weights were dropped at the front, so the start moves on by as many to keep
    // weights and sources paired.
    r.start[i] = static_cast<std::uint32_t>(lo + static_cast<std::int64_t>(first));
    r.count[i] = static_cast<std::uint32_t>(last - first);
    for (std::size_t k = first; k < last; ++k) r.w[i * r.stride + (k - first)] = static_cast<float>(tmp[k] / sum);
  }
  return r;
}

// The kernel has negative lobes, so results can overshoot near sharp edges. Integer samples are
// rounded and clamped, as a plain cast would be undefined out of range: for 8 bits 270.4 becomes
// 255 and -12 becomes 0. Float samples keep the overshoot.
template <class T>
T store(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
    v = std::nearbyint(v);
    return static_cast<T>(v < 0 ? 0 : v > hi ? hi : v);
  }
}

// Every this many rows a pass looks at the job's cancel flag.
constexpr std::uint32_t kRowsBetweenChecks = 16;

// Produces output rows y0 up to but not including y1. Ring and accumulator are local and the row
// ranges don't overlap, so several threads can share `src`, `dst` and the weights without a lock.
template <class T>
void resample_rows(const Image& src, Image& dst, const Weights& wx, const Weights& wy, std::uint32_t y0,
                   std::uint32_t y1, const core::ToolContext& ctx, std::atomic<bool>& stop) {
  const std::size_t bands = static_cast<std::size_t>(src.bands);
  const std::size_t out_row = std::size_t(dst.width) * bands;
  const std::size_t in_row = std::size_t(src.width) * bands;
  const T* in = reinterpret_cast<const T*>(src.pixels.get());
  T* out = reinterpret_cast<T*>(dst.pixels.get());
  std::size_t ring_rows = 1;
  // The ring holds as many rows as the tallest window in this range, so the consecutive source
  // rows of one output row never fall into the same slot.
  for (std::uint32_t y = y0; y < y1; ++y) ring_rows = std::max<std::size_t>(ring_rows, wy.count[y]);
  std::vector<float> ring(ring_rows * out_row);
  // The source row each slot holds now, -1 for none.
  std::vector<std::int64_t> held(ring_rows, -1);
  std::vector<float> acc(out_row);

  auto horizontal = [&](std::uint32_t row, float* into) {
    const T* line = in + std::size_t(row) * in_row;
    for (std::uint32_t x = 0; x < dst.width; ++x) {
      const float* w = &wx.w[x * wx.stride];
      const T* p = line + std::size_t(wx.start[x]) * bands;
      const std::uint32_t n = wx.count[x];
      float* o = into + std::size_t(x) * bands;
      for (std::size_t b = 0; b < bands; ++b) {
        float s = 0;
        for (std::uint32_t k = 0; k < n; ++k) s += w[k] * static_cast<float>(p[k * bands + b]);
        o[b] = s;
      }
    }
  };

  for (std::uint32_t y = y0; y < y1; ++y) {
    // The first thread to see the cancel sets `stop`, and the others leave at their own next
    // check.
    if ((y - y0) % kRowsBetweenChecks == 0 && (stop.load(std::memory_order_relaxed) || ctx.is_cancelled())) {
      stop = true;
      return;
    }
    const std::uint32_t first = wy.start[y], n = wy.count[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint32_t row = first + k;
      std::size_t slot = row % ring_rows;
      float* cached = &ring[slot * out_row];
      // Neighbouring windows overlap, so most rows are reused. With 6 slots, rows 10..15 fill
      // slots 4, 5, 0, 1, 2, 3; a next window of 11..16 computes row 16 alone, over row 10 in slot
      // 4.
      if (held[slot] != row) {
        horizontal(row, cached);
        held[slot] = row;
      }
      const float w = wy.w[y * wy.stride + k];
      for (std::size_t i = 0; i < out_row; ++i) acc[i] += w * cached[i];
    }
    T* line = out + std::size_t(y) * out_row;
    for (std::size_t i = 0; i < out_row; ++i) line[i] = store<T>(acc[i]);
  }
}

}  // namespace

core::Result<Image> lanczos_resample(const Image& src, Size target, const core::ToolContext& ctx) {
  if (!checked_image_bytes(target.width, target.height, src.bands, src.sample_bytes()))
    return core::fail(core::AppError::validation("La imagen resultante sería demasiado grande (máximo 512 MiB)"));
  // The returned Image shares its pixel buffer with `src`. The cap above applies to this case as
  // well.
  if (target.width == src.width && target.height == src.height) return src;
  Image dst;
  dst.width = target.width;
  dst.height = target.height;
  dst.bands = src.bands;
  dst.sample = src.sample;
  dst.pixels = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[dst.bytes()]);
  Weights wx = weights_for(src.width, dst.width);
  Weights wy = weights_for(src.height, dst.height);

  // hardware_concurrency may answer 0, hence the lower bound. A thread is added only for each full
  // 64 rows: 300 rows use at most 4, and 50 rows use 1.
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  threads = std::min<unsigned>(threads, std::max<std::uint32_t>(1, dst.height / 64));
  std::atomic<bool> stop = false;
  auto run = [&](std::uint32_t y0, std::uint32_t y1) {
    switch (src.sample) {
      case Sample::U8: resample_rows<std::uint8_t>(src, dst, wx, wy, y0, y1, ctx, stop); break;
      case Sample::U16: resample_rows<std::uint16_t>(src, dst, wx, wy, y0, y1, ctx, stop); break;
      case Sample::F32: resample_rows<float>(src, dst, wx, wy, y0, y1, ctx, stop); break;
    }
  };
  std::vector<std::jthread> pool;
  // Rounded up so no row is left over: 1001 rows on 8 threads give slices of 126, the last one
  // covering 882 to 1000.
  std::uint32_t per = (dst.height + threads - 1) / threads;
  for (unsigned t = 1; t < threads; ++t) {
    std::uint32_t y0 = t * per, y1 = std::min(dst.height, y0 + per);
    if (y0 < y1) pool.emplace_back(run, y0, y1);
  }
  // The calling thread does the first slice itself, so the pool holds one thread fewer.
  run(0, std::min(dst.height, per));
  pool.clear();  // joins: the rows are written before the image is handed on
  // A stopped pass leaves rows unwritten, so the partial image is dropped.
  if (stop) return core::fail(core::AppError::cancelled());
  return dst;
}

}  // namespace lumanto::images
