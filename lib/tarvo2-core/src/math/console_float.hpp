#pragma once

// Scalar console-float arithmetic. The simulation reproduces the console
// game's float results bit for bit, so every operation here fixes its
// evaluation order: which products are rounded on their own, which steps are
// one fused multiply-add, and which values are flushed from denormal to a
// zero of the same sign. The hardware never flushes; all flushing is explicit.
//
// Reciprocals and reciprocal square roots are a correctly rounded start
// refined by Newton steps, the way the console refined its estimate
// instructions; the trigonometric functions are the console's own series.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Hot loops of the math area are compiled twice, for processors with and
// without fused multiply-add instructions, and the loader picks one. Both
// round each fma once, so their results are identical; without the
// instruction every fma is a library call. TARVO2_MATH_NO_CLONES builds only
// the latter, to check that it gives the same results.
#if defined(__x86_64__) && !defined(__FMA__) && !defined(TARVO2_MATH_NO_CLONES)
#define TARVO2_MATH_FMA_CLONES __attribute__((target_clones("fma", "default")))
#else
#define TARVO2_MATH_FMA_CLONES
#endif

namespace tarvo2::core::math {

using FloatPair = std::array<float, 2>;

// A denormal becomes the zero of its sign; everything else passes unchanged.
inline float flush_denormal(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  if ((bits & 0x7f800000u) == 0) return std::bit_cast<float>(bits & 0x80000000u);
  return x;
}

// 1/x, correctly rounded.
inline float native_reciprocal(float x) { return 1.0f / x; }

// 1/sqrt(x): correctly rounded square root, then correctly rounded division.
inline float native_reciprocal_sqrt(float x) { return 1.0f / std::sqrt(x); }

// The estimate b of 1/a refined by two Newton steps.
inline float native_reciprocal_refined(float a, float b) {
  const float b1 = std::fma(std::fma(-a, b, 1.0f), b, b);
  return std::fma(std::fma(-a, b1, 1.0f), b1, b1);
}

// One reciprocal-square-root Newton step on the estimate e of 1/sqrt(x).
inline float refine_rsqrt_once(float e, float x) {
  const float t = std::fma(-x, e * e, 1.0f);
  return std::fma(e * 0.5f, t, e);
}

// The estimate e of 1/sqrt(x) refined by two Newton steps.
inline float native_rsqrt_refined(float x, float e) {
  return refine_rsqrt_once(refine_rsqrt_once(e, x), x);
}

// The refined reciprocal square root every length and normalisation uses.
inline float refined_rsqrt(float x) {
  return native_rsqrt_refined(x, native_reciprocal_sqrt(x));
}

// refined_rsqrt of n values, out[i] for in[i].
void refined_rsqrt_batch(const float* in, float* out, std::size_t n);

// The refined reciprocal: the correctly rounded 1/a refined twice.
inline float refined_reciprocal(float a) {
  return native_reciprocal_refined(a, native_reciprocal(a));
}

// sqrt(x) as x times the refined estimate. A zero gives +0: the estimate of
// 1/sqrt(0) is infinite and the Newton step would turn it into NaN.
inline float native_sqrt_refined(float x, float e) {
  if (x == -x) return 0.0f;
  return x * native_rsqrt_refined(x, e);
}

// Nearest integral value, ties to even (the only rounding mode in use).
inline float native_round(float x) { return std::rint(x); }

float native_sin(float angle);
float native_cos(float angle);

struct SinCos {
  float sin;
  float cos;
};

// Sine and cosine of one reduced angle with shared powers. Its results may
// differ in the last bit from native_sin and native_cos.
SinCos fast_sin_cos(float angle);

// Arc cosine in [0, pi] for x in [-1, 1]; NaN beyond 1.00000012 in magnitude.
float fast_acos(float x);

struct AtanRatio {
  float numerator;
  float denominator;
  float angle;  // atan(numerator / denominator) in [-pi/2, pi/2]
};

// atan(a / b); callers that need the quadrant use the returned a and b.
AtanRatio native_atan_ratio(float a, float b);

inline FloatPair native_negate2(FloatPair v) {
  return {std::bit_cast<float>(std::bit_cast<uint32_t>(v[0]) ^ 0x80000000u),
          std::bit_cast<float>(std::bit_cast<uint32_t>(v[1]) ^ 0x80000000u)};
}

inline FloatPair native_abs2(FloatPair v) {
  return {std::bit_cast<float>(std::bit_cast<uint32_t>(v[0]) & 0x7fffffffu),
          std::bit_cast<float>(std::bit_cast<uint32_t>(v[1]) & 0x7fffffffu)};
}

// The console's float select: p when x >= 0 (-0 included), otherwise n (NaN
// included).
inline float select_by_sign(float x, float p, float n) { return x >= 0.0f ? p : n; }

// a < b; false when either is NaN.
inline bool float_less(float a, float b) { return a < b; }

}  // namespace tarvo2::core::math
