#pragma once

// The engine's process-wide random generator, reproducing the console
// engine's: an add-with-carry cascade over five 32-bit words (one 160-bit
// number, s0 most significant) driven by a running counter. It is seeded once
// from the wall clock on the first draw and never reseeded.

#include <cstdint>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::math {

struct NativeRandomState {
  uint32_t s0;  // most significant word; also the output word
  uint32_t s1;
  uint32_t s2;
  uint32_t s3;
  uint32_t s4;  // least significant word
  uint32_t c;   // running counter, added into s4 at every draw
};

// The state created from the low 32 bits of the time in nanoseconds.
NativeRandomState seed_native_random(uint32_t seed);

// One step of the generator; returns the new s0.
uint32_t advance_native_random(NativeRandomState& state);

// A generator behind its own lock named "vq::math::Random".
class NativeRandomGenerator {
 public:
  explicit NativeRandomGenerator(NativeRandomState state);

  // The next value; a poisoned lock fails every later draw without advancing.
  base::Result<uint32_t, base::PoisonError> next();

  base::NamedMutex<NativeRandomState>& state() { return state_; }

 private:
  base::NamedMutex<NativeRandomState> state_;
};

// A draw from the process-wide generator, created from the clock on first use.
base::Result<uint32_t, base::PoisonError> next_native_random();

}  // namespace tarvo2::core::math
