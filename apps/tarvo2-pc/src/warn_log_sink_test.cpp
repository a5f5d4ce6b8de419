#include "apps/tarvo2-pc/src/warn_log_sink.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/console_log.hpp"

namespace tarvo2::app {
namespace {

using platform::LogLevel;

TEST(WarnLogSink, WritesErrorsAndWarningsAsOneLineUnlessQuiet) {
  WarnLogSink sink;
  EXPECT_TRUE(sink.enabled(LogLevel::kError));
  EXPECT_TRUE(sink.enabled(LogLevel::kWarn));
  EXPECT_FALSE(sink.enabled(LogLevel::kInfo));

  testing::internal::CaptureStderr();
  sink.log({LogLevel::kWarn, "wgpu_core::device", "surface lost"});
  sink.log({LogLevel::kInfo, "wgpu_core::device", "not shown"});
  base::set_trace_env_absent(true);
  sink.log({LogLevel::kError, "wgpu_core::device", "silenced"});
  base::set_trace_env_absent(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARN wgpu_core::device: surface lost\n");
}

}  // namespace
}  // namespace tarvo2::app
