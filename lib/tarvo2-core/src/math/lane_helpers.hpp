#pragma once

// Small four-lane helpers that use the processor's plain IEEE results: no
// flushing of denormals and no Newton refinement.

#include <cmath>

#include "lib/tarvo2-core/src/math/console_float.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::math {

// Lane 0 rounded to nearest, ties to even; lane 1 passed through.
inline FloatPair native_round(FloatPair v) { return {native_round(v[0]), v[1]}; }

// 1 / sqrt(lane) in each lane: a zero lane gives infinity, a negative one NaN.
inline Vector4 lane_reciprocal_sqrt(const Vector4& v) {
  return {1.0f / std::sqrt(v.x), 1.0f / std::sqrt(v.y), 1.0f / std::sqrt(v.z),
          1.0f / std::sqrt(v.w)};
}

// The squared length of all four lanes in every lane, accumulated from w to x
// with fused steps.
inline Vector4 lane_squared_length(const Vector4& v) {
  const float s = std::fma(v.x, v.x, std::fma(v.y, v.y, std::fma(v.z, v.z, v.w * v.w)));
  return vec4_splat(s);
}

}  // namespace tarvo2::core::math
