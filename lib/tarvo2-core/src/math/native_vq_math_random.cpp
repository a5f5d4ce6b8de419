#include "lib/tarvo2-core/src/math/native_vq_math_random.hpp"

#include <chrono>

namespace tarvo2::core::math {
namespace {

// x := x + y + carry_in; returns the carry out.
uint32_t add_with_carry(uint32_t& x, uint32_t y, uint32_t carry_in) {
  x = x + y + carry_in;
  return (x < y || (x == y && carry_in == 1)) ? 1u : 0u;
}

uint32_t clock_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before 1970 still gives a value: the magnitude is used.
  const uint64_t magnitude =
      nanos < 0 ? uint64_t{0} - static_cast<uint64_t>(nanos) : static_cast<uint64_t>(nanos);
  return static_cast<uint32_t>(magnitude);
}

}  // namespace

NativeRandomState seed_native_random(uint32_t seed) {
  return {seed + 0xf22d0e56u, seed + 0x883126e9u, seed + 0xc624dd2fu,
          seed + 0x0702c49cu, seed - 0x61cac083u, seed + 0x6fdf3b64u};
}

uint32_t advance_native_random(NativeRandomState& st) {
  st.s4 += st.c;
  const uint32_t k4 = st.s4 < st.c ? 1u : 0u;
  const uint32_t k3 = add_with_carry(st.s3, st.s4, k4);
  const uint32_t k2 = add_with_carry(st.s2, st.s3, k3);
  const uint32_t k1 = add_with_carry(st.s1, st.s2, k2);
  st.s0 = st.s0 + st.s1 + k1;
  st.c += 1;
  if (st.c == 0) {
    // The counter wrapped: add 1 to the 160-bit number.
    for (uint32_t* word : {&st.s4, &st.s3, &st.s2, &st.s1, &st.s0}) {
      if (++*word != 0) break;
    }
  }
  return st.s0;
}

NativeRandomGenerator::NativeRandomGenerator(NativeRandomState state)
    : state_("vq::math::Random", state) {}

base::Result<uint32_t, base::PoisonError> NativeRandomGenerator::next() {
  auto guard = TARVO2_TRY(state_.lock());
  return advance_native_random(*guard);
}

base::Result<uint32_t, base::PoisonError> next_native_random() {
  static NativeRandomGenerator generator(seed_native_random(clock_seed()));
  return generator.next();
}

}  // namespace tarvo2::core::math
