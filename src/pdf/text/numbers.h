#pragma once
// Narrowing of PDF numbers.
#include <cmath>
#include <limits>

namespace lumanto::pdf::text {

// A double narrowed to float without undefined behaviour: values beyond the
// float range become infinities.
inline float to_float(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace lumanto::pdf::text
