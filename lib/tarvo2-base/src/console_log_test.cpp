#include "lib/tarvo2-base/src/console_log.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace tarvo2::base {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(ConsoleLog, ElapsedPrefixIsTenColumnsWithThreeDecimals) {
  EXPECT_EQ(elapsed_prefix(milliseconds(2500)), "[     2.500] ");
  EXPECT_EQ(elapsed_prefix(nanoseconds(12345'678'900'000)), "[ 12345.679] ");
  EXPECT_EQ(elapsed_prefix(std::chrono::seconds(1234567)), "[1234567.000] ");
  EXPECT_EQ(elapsed_prefix(nanoseconds(0)), "[     0.000] ");
}

TEST(ConsoleLog, QuietFlagSilencesLines) {
  testing::internal::CaptureStderr();
  log_fmt("shown {}", 1);
  set_trace_env_absent(true);
  log_fmt("hidden {}", 2);
  log_line("hidden too");
  set_trace_env_absent(false);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("shown 1\n"), std::string::npos);
  EXPECT_EQ(written.find("hidden"), std::string::npos);
}

}  // namespace
}  // namespace tarvo2::base
