#pragma once

// The console-float arithmetic assumes round to nearest, ties to even, with
// denormals neither flushed nor treated as zero by the hardware. A library
// that changes the floating-point control word would silently change every
// physics result, so the program checks the environment at start-up.

#include <string>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::core::math {

enum class FpEnvironmentError {
  kRoundingMode,      // the rounding mode is not round to nearest
  kFlushToZero,       // denormal results are flushed to zero
  kDenormalsAreZero,  // denormal inputs are read as zero
};

std::string fp_environment_error_message(FpEnvironmentError error);

// Probes the current thread's floating-point environment.
base::Result<void, FpEnvironmentError> check_fp_environment();

// check_fp_environment, panicking with its message on failure.
void require_fp_environment();

}  // namespace tarvo2::core::math
