#include "lib/tarvo2-platform/src/process/backtrace.hpp"

#include <gtest/gtest.h>

namespace tarvo2::platform::process {
namespace {

// Not inlined, so it is a frame of its own with a name and a line.
[[gnu::noinline]] std::string backtrace_from_a_named_function() {
  std::string text = capture_backtrace();
  // Keeps the call from becoming a tail call.
  text.push_back('\n');
  return text;
}

TEST(Backtrace, NamesTheCallersWithTheirSourceLines) {
  const std::string text = backtrace_from_a_named_function();
  // The innermost frame is the caller, demangled, with its file and line.
  EXPECT_TRUE(text.starts_with("   0: tarvo2::platform::process::(anonymous "
                               "namespace)::backtrace_from_a_named_function() at "))
      << text;
  const std::size_t first_line_end = text.find('\n');
  EXPECT_NE(text.substr(0, first_line_end).find("backtrace_test.cpp:10"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n   1: tarvo2::platform::process::(anonymous namespace)::Backtrace_"
                      "NamesTheCallersWithTheirSourceLines_Test::TestBody() at "),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace tarvo2::platform::process
