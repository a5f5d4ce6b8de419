#include "lib/tarvo2-formats/src/clip/series_cosine.hpp"

#include <cmath>
#include <cstddef>

namespace tarvo2::formats::clip {

namespace {

// (-1)^k / (2k)! in single precision, for k = 2 to 11.
constexpr float kSeries[] = {0.041666668f,   -0.0013888889f,  2.4801588e-5f,  -2.755732e-7f,
                             2.0876758e-9f,  -1.1470745e-11f, 4.7794773e-14f, -1.5619207e-16f,
                             4.1103176e-19f, -8.896791e-22f};
constexpr std::size_t kSeriesTerms = sizeof(kSeries) / sizeof(kSeries[0]);

// The square of x less its nearest whole number of turns (ties to even in the
// default rounding mode). The reduced value's sign does not matter: rounding
// is symmetric, so either subtraction order gives the same square.
float reduced_square(float x) {
  const float n = std::nearbyint(x * 0.15915494f);
  const float r = std::fma(-n, 6.2831855f, x);
  return r * r;
}

}  // namespace

float series_cosine(float x) {
  const float s = reduced_square(x);
  const float s2 = s * s;
  const float s3 = s * s2;
  const float s4 = s2 * s2;
  const float s5 = s2 * s3;
  const float s6 = s3 * s3;
  const float s7 = s4 * s3;
  const float s8 = s4 * s4;
  const float s9 = s4 * s5;
  const float s10 = s5 * s5;
  const float s11 = s6 * s5;
  const float powers[kSeriesTerms] = {s2, s3, s4, s5, s6, s7, s8, s9, s10, s11};
  float result = std::fma(-0.5f, s, 1.0f);
  for (std::size_t k = 0; k < kSeriesTerms; ++k) result = std::fma(kSeries[k], powers[k], result);
  return result;
}

float series_cosine_nested(float x) {
  const float s = reduced_square(x);
  float p = kSeries[kSeriesTerms - 1];
  for (std::size_t k = kSeriesTerms - 1; k-- > 0;) p = std::fma(p, s, kSeries[k]);
  p = std::fma(p, s, -0.5f);
  return std::fma(p, s, 1.0f);
}

}  // namespace tarvo2::formats::clip