#include "lib/tarvo2-core/src/math/fp_environment.hpp"

#include <bit>
#include <cfenv>
#include <cstdint>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::math {
namespace {

// Probe operands are read through volatile so that the compiler evaluates
// them at run time under the current mode instead of folding them.
float runtime(float x) {
  volatile float v = x;
  return v;
}

}  // namespace

std::string fp_environment_error_message(FpEnvironmentError error) {
  switch (error) {
    case FpEnvironmentError::kRoundingMode:
      return "floating-point rounding mode is not round to nearest";
    case FpEnvironmentError::kFlushToZero:
      return "floating-point denormal results are flushed to zero";
    case FpEnvironmentError::kDenormalsAreZero:
      return "floating-point denormal inputs are treated as zero";
  }
  return "floating-point environment is not the expected one";
}

base::Result<void, FpEnvironmentError> check_fp_environment() {
  // 1 + 2^-24 is a tie that rounds to even (1); 1 + 3*2^-24 rounds up. Only
  // round to nearest gives both; the mode query alone trusts the library.
  const float tie = runtime(1.0f) + runtime(0x1p-24f);
  const float above = runtime(1.0f) + runtime(0x1.8p-23f);
  const float negative_tie = runtime(-1.0f) - runtime(0x1p-24f);
  if (std::fegetround() != FE_TONEAREST || tie != 1.0f || above != 1.0f + 0x1p-22f ||
      negative_tie != -1.0f) {
    return base::Err(FpEnvironmentError::kRoundingMode);
  }
  // The smallest normal halved is a denormal result.
  const float halved = runtime(0x1p-126f) * runtime(0.5f);
  if (std::bit_cast<uint32_t>(halved) != 0x00400000u) {
    return base::Err(FpEnvironmentError::kFlushToZero);
  }
  // A denormal input doubled stays non-zero unless inputs are read as zero.
  const float doubled = runtime(std::bit_cast<float>(uint32_t{0x00200000u})) * runtime(2.0f);
  if (std::bit_cast<uint32_t>(doubled) != 0x00400000u) {
    return base::Err(FpEnvironmentError::kDenormalsAreZero);
  }
  return base::Ok();
}

void require_fp_environment() {
  const base::Result<void, FpEnvironmentError> checked = check_fp_environment();
  if (!checked) base::panic(fp_environment_error_message(checked.error()));
}

}  // namespace tarvo2::core::math
