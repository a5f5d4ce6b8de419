#include <gtest/gtest.h>

#include "lib/tarvo2-core/src/math/math_workload_for_test.hpp"

namespace tarvo2::core::math {
namespace {

TEST(MathDeterminism, WorkloadHashIsTheSameInEveryBuild) {
  EXPECT_EQ(testing::math_workload(), testing::kMathWorkloadHash)
      << std::hex << "0x" << testing::math_workload();
}

}  // namespace
}  // namespace tarvo2::core::math
