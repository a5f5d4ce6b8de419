#include "lib/tarvo2-core/src/math/fp_environment.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::math {
namespace {

TEST(FpEnvironment, DefaultEnvironmentPasses) {
  EXPECT_TRUE(check_fp_environment().ok());
  require_fp_environment();
}

TEST(FpEnvironment, OtherRoundingModesFail) {
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    const auto checked = check_fp_environment();
    std::fesetround(FE_TONEAREST);
    ASSERT_FALSE(checked.ok()) << mode;
    EXPECT_EQ(checked.error(), FpEnvironmentError::kRoundingMode);
  }
}

#if defined(__SSE__)
// Restores the control word even when an assertion fails.
class ControlWord {
 public:
  explicit ControlWord(unsigned int extra) : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | extra); }
  ~ControlWord() { _mm_setcsr(saved_); }
  ControlWord(const ControlWord&) = delete;
  ControlWord& operator=(const ControlWord&) = delete;

 private:
  unsigned int saved_;
};

TEST(FpEnvironment, FlushToZeroFailsLoudly) {
  base::Result<void, FpEnvironmentError> checked = base::Ok();
  bool panicked = false;
  {
    const ControlWord flush(0x8000);  // FTZ
    checked = check_fp_environment();
    try {
      require_fp_environment();
    } catch (const base::Panic&) {
      panicked = true;
    }
  }
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), FpEnvironmentError::kFlushToZero);
  EXPECT_TRUE(panicked);
}

TEST(FpEnvironment, DenormalsAreZeroFails) {
  base::Result<void, FpEnvironmentError> checked = base::Ok();
  {
    const ControlWord daz(0x0040);  // DAZ
    checked = check_fp_environment();
  }
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), FpEnvironmentError::kDenormalsAreZero);
  EXPECT_EQ(fp_environment_error_message(checked.error()),
            "floating-point denormal inputs are treated as zero");
}
#endif

}  // namespace
}  // namespace tarvo2::core::math
