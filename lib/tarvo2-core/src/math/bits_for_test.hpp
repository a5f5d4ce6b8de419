#pragma once

// Bit-pattern helpers shared by the math tests: results the system gives
// exactly are compared by pattern, so -0 differs from +0 and NaN payloads
// count.

#include <bit>
#include <cstdint>

namespace tarvo2::core::math::testing {

inline uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
inline float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

}  // namespace tarvo2::core::math::testing
