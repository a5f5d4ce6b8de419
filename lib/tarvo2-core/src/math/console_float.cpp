#include "lib/tarvo2-core/src/math/console_float.hpp"

#include <cmath>

namespace tarvo2::core::math {
namespace {

constexpr float kInverseTwoPi = 0.159154937f;
constexpr float kTwoPi = 6.28318548f;
constexpr float kHalfPi = 1.57079637f;

// Coefficient of r^k of the sine and cosine series.
constexpr float kC2 = -0.5f;
constexpr float kC3 = -0.166666672f;
constexpr float kC4 = 0.0416666679f;
constexpr float kC5 = 0.00833333377f;
constexpr float kC6 = -0.00138888892f;
constexpr float kC7 = -0.000198412701f;
constexpr float kC8 = 2.48015876e-05f;
constexpr float kC9 = 2.75573188e-06f;
constexpr float kC10 = -2.755732e-07f;
constexpr float kC11 = -2.50521079e-08f;
constexpr float kC12 = 2.08767581e-09f;
constexpr float kC13 = 1.60590444e-10f;
constexpr float kC14 = -1.14707454e-11f;
constexpr float kC15 = -7.64716361e-13f;
constexpr float kC16 = 4.77947726e-14f;
constexpr float kC17 = 2.81145736e-15f;
constexpr float kC18 = -1.56192068e-16f;
constexpr float kC19 = -8.22063508e-18f;
constexpr float kC20 = 4.11031759e-19f;
constexpr float kC21 = 1.95729415e-20f;
constexpr float kC22 = -8.89679096e-22f;
constexpr float kC23 = -3.8681703e-23f;

// The angle reduced to about [-pi, pi]: no further reduction and no special
// case for large, infinite or NaN angles.
float reduce_to_one_turn(float x) {
  const float n = native_round(x * kInverseTwoPi);
  return std::fma(n, -kTwoPi, x);
}

// The refined reciprocal with the console's fallback to the plain division
// when the first Newton step gives NaN.
float reciprocal_refined_or_plain(float g) {
  const float h0 = 1.0f / g;
  const float h1 = std::fma(std::fma(-g, h0, 1.0f), h0, h0);
  if (std::isnan(h1)) return h0;
  return std::fma(std::fma(-g, h1, 1.0f), h1, h1);
}

}  // namespace

TARVO2_MATH_FMA_CLONES void refined_rsqrt_batch(const float* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = refined_rsqrt(in[i]);
}

float native_sin(float angle) {
  const float r = reduce_to_one_turn(angle);
  const float u = r * r;
  float t = r * u;
  float s = std::fma(t, kC3, r);
  for (const float c : {kC5, kC7, kC9, kC11, kC13, kC15, kC17, kC19, kC21, kC23}) {
    t = u * t;
    s = std::fma(t, c, s);
  }
  return s;
}

float native_cos(float angle) {
  const float r = reduce_to_one_turn(angle);
  const float u = r * r;
  const float u2 = u * u;
  const float u3 = u * u2;
  const float u6 = u3 * u3;
  const float u5 = u2 * u3;
  const float u11 = u6 * u5;
  const float u10 = u5 * u5;
  const float u4 = u2 * u2;
  const float u9 = u4 * u5;
  const float u8 = u4 * u4;
  const float u7 = u4 * u3;
  float c = std::fma(u, kC2, 1.0f);
  c = std::fma(u2, kC4, c);
  c = std::fma(u3, kC6, c);
  c = std::fma(u4, kC8, c);
  c = std::fma(u5, kC10, c);
  c = std::fma(u6, kC12, c);
  c = std::fma(u7, kC14, c);
  c = std::fma(u8, kC16, c);
  c = std::fma(u9, kC18, c);
  c = std::fma(u10, kC20, c);
  c = std::fma(u11, kC22, c);
  return c;
}

SinCos fast_sin_cos(float angle) {
  const float r = reduce_to_one_turn(angle);
  const float r2 = r * r;
  const float r3 = r * r2;
  const float r4 = r2 * r2;
  const float r5 = r2 * r3;
  const float r6 = r3 * r3;
  const float r8 = r4 * r4;
  const float r7 = r4 * r3;
  const float r9 = r4 * r5;
  const float r10 = r5 * r5;
  const float r11 = r5 * r6;
  const float r13 = r7 * r6;
  const float r15 = r8 * r7;
  const float r17 = r8 * r9;
  const float r12 = r6 * r6;
  const float r19 = r10 * r9;
  const float r21 = r11 * r10;
  const float r23 = r12 * r11;
  const float r14 = r7 * r7;
  const float r16 = r8 * r8;
  const float r18 = r9 * r9;
  const float r20 = r10 * r10;
  const float r22 = r11 * r11;

  float s = std::fma(r3, kC3, r);
  s = std::fma(r5, kC5, s);
  s = std::fma(r7, kC7, s);
  s = std::fma(r9, kC9, s);
  s = std::fma(r11, kC11, s);
  s = std::fma(r13, kC13, s);
  s = std::fma(r15, kC15, s);
  s = std::fma(r17, kC17, s);
  s = std::fma(r19, kC19, s);
  s = std::fma(r21, kC21, s);
  s = std::fma(r23, kC23, s);

  float c = std::fma(r2, kC2, 1.0f);
  c = std::fma(r4, kC4, c);
  c = std::fma(r6, kC6, c);
  c = std::fma(r8, kC8, c);
  c = std::fma(r10, kC10, c);
  c = std::fma(r12, kC12, c);
  c = std::fma(r14, kC14, c);
  c = std::fma(r16, kC16, c);
  c = std::fma(r18, kC18, c);
  c = std::fma(r20, kC20, c);
  c = std::fma(r22, kC22, c);
  return {s, c};
}

float fast_acos(float x) {
  const float a = std::fabs(x);
  const float d = 1.00000012f - a;
  const float r = 1.0f / std::sqrt(d);
  const float q = (x * x) * a;
  const float p = std::fma(
      std::fma(std::fma(a, 0.224801153f, -1.18942821f), a, 1.41810668f), q,
      std::fma(std::fma(a, 2.17337251f, -6.53784847f), a, 5.48179245f));
  const float n = x * p;
  const float qq = std::fma(
      std::fma(std::fma(a, -0.0580636747f, 0.616572738f), a, -1.36926556f), q,
      std::fma(std::fma(a, -0.418619722f, 4.29696512f), a, -4.48179293f));
  const float m = std::fma(-a, x, x);
  const float mq = m * qq;
  const float r1 = std::fma(std::fma(d * -0.5f, r * r, 0.5f), r, r);
  const float s = std::fma(r1, mq, n);
  return kHalfPi - s;
}

AtanRatio native_atan_ratio(float a, float b) {
  const float q0 = 1.0f / b;
  const float q1 = std::fma(std::fma(-b, q0, 1.0f), q0, q0);
  // Adding +0 turns a -0 product into +0.
  const float q = std::fma(q1, a, 0.0f);

  float t = std::fabs(q);
  const bool inverted = t > 1.0f;
  if (inverted) t = reciprocal_refined_or_plain(t);

  const bool reduced = t > 0.267949194f;
  float y = t;
  if (reduced) {
    const float scale = reciprocal_refined_or_plain(t + 1.73205078f);
    y = (std::fma(0.732050836f, t, t) - 1.0f) * scale;
  }

  float offset = 0.0f;
  if (reduced && inverted) {
    offset = 1.04719758f;
  } else if (reduced) {
    offset = 0.52359879f;
  } else if (inverted) {
    offset = kHalfPi;
  }

  const float w = y * y;
  float den = w + 15.0240011f;
  den = std::fma(den, w, 59.5784378f);
  den = std::fma(den, w, 86.1573486f);
  den = std::fma(den, w, 41.0663071f);
  float num = std::fma(-0.837583005f, w, -8.49462414f);
  num = std::fma(num, w, -20.5058556f);
  num = std::fma(num, w, -13.6887693f);
  const float den_reciprocal = reciprocal_refined_or_plain(den);

  float p = y;
  if (!(std::fabs(y) < 0.000244140625f)) p = std::fma(den_reciprocal * (w * num), y, y);
  if (inverted) p = -p;
  float angle = offset + p;
  if (q < 0.0f) angle = -angle;
  if (q > 8.50705917e+37f) angle = kHalfPi;
  if (q < -8.50705917e+37f) angle = -kHalfPi;
  return {a, b, angle};
}

}  // namespace tarvo2::core::math
