#pragma once

// The operations the instruction loop applies to values: index, store,
// arithmetic, equality, order, length and concatenation, each with its direct
// path and its metamethod fall-back. Operands are taken by value: a handler
// call may move the value stack.

#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-core/src/challenge/lua/lua_state.hpp"

namespace tarvo2::core::challenge::lua {

enum class LuaArithOp : uint8_t { kAdd, kSub, kMul, kDiv, kMod, kPow, kUnm };

// Names the object an index error started from: a fixed text, or a register
// of a running prototype described lazily (only when the error is made).
struct LuaOrigin {
  std::string_view text;
  const LuaRuntimePrototype* proto = nullptr;
  uint64_t pc = 0;
  uint32_t reg = 0;
  std::string describe() const;
};

LuaResult<LuaValue> lua_gettable(LuaState& state, void* host, LuaValue object, LuaValue key,
                                 const LuaOrigin& origin = {});
LuaResult<void> lua_settable(LuaState& state, void* host, LuaValue object, LuaValue key,
                             LuaValue value);
LuaResult<LuaValue> lua_arith(LuaState& state, void* host, LuaArithOp op, LuaValue a, LuaValue b);
LuaResult<bool> lua_equal(LuaState& state, void* host, LuaValue a, LuaValue b);
LuaResult<bool> lua_less_than(LuaState& state, void* host, LuaValue a, LuaValue b);
LuaResult<bool> lua_less_equal(LuaState& state, void* host, LuaValue a, LuaValue b);
LuaResult<LuaValue> lua_length(LuaState& state, void* host, LuaValue v);
LuaResult<LuaValue> lua_concat(LuaState& state, void* host, std::vector<LuaValue> values);

// A number, or a string that reads as one (the arithmetic coercion).
bool lua_to_number(const LuaValue& v, float* out);

// Whether the processor has SSE4.1's rounding instruction (decided once at
// start-up; the build targets the baseline instruction set).
#if defined(__x86_64__) && defined(__GNUC__)
inline const bool kLuaHasRoundInstruction = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1") != 0;
}();
#endif

// floor() of a float without the library call the baseline instruction set
// needs for it. Magnitudes of 2^23 and more (and infinities and NaN) are
// already integral; below that the truncation fits an int32. The sign is put
// back so that -0 and (-1, 0) keep floor's signed results.
inline float lua_floor_portable(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;
  float t = std::copysign(static_cast<float>(static_cast<int32_t>(x)), x);
  return t > x ? t - 1.0f : t;
}

// floor() of a float: where the processor has it, one rounding instruction
// (toward minus infinity), which keeps the dependency chain of modulo loops
// short. Values that are already integral, infinities and NaN come back
// as they are (the instruction would quiet a signalling NaN).
inline float lua_floor(float x) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kLuaHasRoundInstruction) {
    if (!(std::fabs(x) < 8388608.0f)) return x;
    // Mode 9: round down, precision exception suppressed. The register is
    // both source and destination, so the instruction's merge of the upper
    // lanes adds no dependency on an unrelated register.
    asm("roundss $9, %0, %0" : "+x"(x));
    return x;
  }
#endif
  return lua_floor_portable(x);
}

// a - floor(a / b) * b: the quotient floored in single precision, the rest
// computed once in double (the product of two floats is exact there).
inline float lua_mod(float a, float b) {
  const float q = lua_floor(a / b);
  return static_cast<float>(static_cast<double>(a) -
                            static_cast<double>(b) * static_cast<double>(q));
}

#if defined(__SSE2__) && defined(__GNUC__)
// lua_mod on numbers in the low lanes of vectors whose upper lanes are zero;
// the result keeps its upper lanes zero, so it is stored whole without a
// widening step (see LuaValue::set_number_lanes).
inline __m128 lua_mod_lanes(__m128 a, __m128 b) {
  __m128 q = _mm_div_ss(a, b);
#if defined(__x86_64__)
  if (kLuaHasRoundInstruction) {
    // As lua_floor, without moving the quotient out of its register.
    if (std::fabs(_mm_cvtss_f32(q)) < 8388608.0f) asm("roundss $9, %0, %0" : "+x"(q));
  } else {
    q = _mm_set_ss(lua_floor_portable(_mm_cvtss_f32(q)));
  }
#else
  q = _mm_set_ss(lua_floor(_mm_cvtss_f32(q)));
#endif
  const __m128d ad = _mm_cvtss_sd(_mm_setzero_pd(), a);
  const __m128d bd = _mm_cvtss_sd(_mm_setzero_pd(), b);
  const __m128d qd = _mm_cvtss_sd(_mm_setzero_pd(), q);
  const __m128 exact = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_sub_sd(ad, _mm_mul_sd(bd, qd)));
  // The same in single precision nearly always gives the same bits (it does
  // whenever b * q is a float, as for integers below 2^24), and its chain
  // of dependent instructions is half as long. Returned behind a branch, not
  // a select: what uses the result then waits only for the short chain, and
  // the check runs beside it.
  const __m128 fast = _mm_sub_ss(a, _mm_mul_ss(b, q));
  if (__builtin_expect(_mm_cvtsi128_si32(_mm_castps_si128(fast)) !=
                           _mm_cvtsi128_si32(_mm_castps_si128(exact)),
                       0)) {
    return exact;
  }
  return fast;
}
#endif

// The 32-bit float arithmetic of the scripts on two numbers. Inline: the
// instruction loop's direct path.
inline float lua_arith_numbers(LuaArithOp op, float a, float b) {
  switch (op) {
    case LuaArithOp::kAdd: return a + b;
    case LuaArithOp::kSub: return a - b;
    case LuaArithOp::kMul: return a * b;
    case LuaArithOp::kDiv: return a / b;
    case LuaArithOp::kMod: return lua_mod(a, b);
    case LuaArithOp::kPow:
      return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
    case LuaArithOp::kUnm: return std::bit_cast<float>(std::bit_cast<uint32_t>(a) ^ 0x80000000u);
  }
  return 0;
}

// Names the variable a register was loaded from ("global 'x'", "field 'f'",
// "method 'm'"), or empty, by walking the code backwards from pc.
std::string describe_register(const LuaRuntimePrototype& proto, uint64_t pc, uint32_t reg);
// "global '{}'" with a string constant's text (invalid UTF-8 replaced); empty
// for any other constant.
std::string describe_global_constant(const LuaValue& constant);

}  // namespace tarvo2::core::challenge::lua
